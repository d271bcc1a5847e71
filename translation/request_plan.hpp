// The requests of one file: each distinct text sent once, and where each
// translation goes back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "subtitles/subtitle.hpp"
#include "translation/settings.hpp"

namespace translation {

struct RequestPlan {
    struct Request {
        std::string text;             // the q
        std::size_t first_cue = 0;    // where it is first used, for messages...
        std::size_t first_count = 1;  // ...with the number of cues it covers there
        std::size_t cues = 0;         // cues it serves in all, for the progress
    };
    // A cue, or a group of cues that make one sentence, and its request.
    struct Part {
        std::size_t first_cue = 0;
        std::size_t count = 1;
        std::size_t request = 0;
    };
    std::vector<Request> requests;  // in the order of their first use
    std::vector<Part> parts;        // in file order, covering every cue once
};

// One part per cue, or with `layout.sentences` one per group of cues that make
// one sentence; parts whose texts are the same share one request.
RequestPlan plan_requests(const std::vector<subtitles::Subtitle>& cues, const TextLayout& layout);

// Puts the translations, one per request in the plan's order, into the cues'
// texts: a lone cue's as it is, a group's shared over its cues; then breaks
// the long lines if `layout.max_line_length` asks for it. Both follow the
// line-breaking rules of `language`, the translations' (the target language).
void apply_translations(const RequestPlan& plan, const std::vector<std::string>& translations,
                        std::vector<subtitles::Subtitle>& cues, const TextLayout& layout,
                        std::string_view language = {});

}  // namespace translation
