// The requests of one file: each distinct text sent once, and where each
// translation goes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "markup/formatting.hpp"
#include "subtitles/subtitle.hpp"
#include "translation/settings.hpp"

namespace translation {

struct RequestPlan {
    // A place among the cues (or pieces) of a file, or a count of them: a film has many
    // parts and requests, and a file of subtitles holds far fewer than 2^32 of either.
    using Count = std::uint32_t;
    struct Request {
        // The q: a lone cue's own text (the cues planned outlive the plan, their texts unchanged
        // while it is used), or one of the plan's `joined`.
        std::string_view text;
        Count first_cue = 0;    // where it is first used, for messages...
        Count first_count = 1;  // ...with the number of cues it covers there
        Count cues = 0;         // cues it serves in all, for the progress
        // Nothing to translate: a text that shows nothing (empty, spaces, tags alone) or, with
        // `keep_formatting`, one without a letter or a digit (markup, a lone dash). Never sent
        // (servers refuse an empty text); it is its own translation.
        bool unsent = false;
        bool tags_are_text = false;  // one of its cues holds what looks like tags as letters
    };
    // A cue, or a group of cues that make one sentence, and its request. With
    // `keep_formatting`, pieces instead of cues.
    struct Part {
        Count first_cue = 0;
        Count count = 1;
        Count request = 0;
    };
    // With `keep_formatting`: a segment of a cue's text (see take_apart), sent without its markup.
    struct Piece {
        std::size_t cue = 0;
        std::size_t segment = 0;
    };
    std::vector<Request> requests;          // in the order of their first use
    std::vector<Part> parts;                // in file order, covering every cue (or piece) once
    std::vector<markup::CueMarkup> markup;  // with `keep_formatting`, one per cue
    std::vector<Piece> pieces;              // with `keep_formatting`, in file order
    // The texts of the requests that are not a lone cue's: a sentence over several cues, a piece.
    // A film's lone cues are many, and their texts are not copied.
    std::deque<std::string> joined;

    RequestPlan() = default;
    RequestPlan(RequestPlan&&) = default;  // the requests' views into `joined` stay good
    RequestPlan& operator=(RequestPlan&&) = default;
    RequestPlan(const RequestPlan&) = delete;
    RequestPlan& operator=(const RequestPlan&) = delete;
};

// One part per cue, or with `layout.sentences` one per group of cues that make
// one sentence; parts whose texts are the same share one request. With
// `layout.keep_formatting`, the markup of each cue is taken off first and the
// parts are made of its segments: a group then joins the last segment of a cue
// to the first of the next, never one that begins with a dash or is formatted
// otherwise.
RequestPlan plan_requests(const std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout);

// Puts the translations, one per request in the plan's order, into the cues'
// texts: a lone cue's as it is, a group's shared over its cues; then breaks
// the long lines if `layout.max_line_length` asks for it. Both follow the
// line-breaking rules of `language`, the translations' (the target language).
// With `layout.keep_formatting`, each translation's tags are repaired first
// (repair_tags) and each cue's markup is put back (put_together).
void apply_translations(const RequestPlan& plan, const std::vector<std::string>& translations,
                        std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout,
                        std::string_view language = {});
// The same, taking each translation into its cue where it is last used rather
// than copying it: a film's answers are not held twice.
void apply_translations(const RequestPlan& plan, std::vector<std::string>&& translations,
                        std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout,
                        std::string_view language = {});

// Breaks the lines of the cues' texts longer than `layout.max_line_length` (none when 0), as
// apply_translations does last, by the line-breaking rules of `language`.
void break_long_lines(std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout,
                      std::string_view language);

// Whether every part of the plan is one cue and takes its request's translation as it is
// (no sentence over several cues, no pieces of `keep_formatting`): a translation can then go
// straight into its cues.
bool parts_are_lone_cues(const RequestPlan& plan, const layout::TextLayout& layout);

}  // namespace translation
