// The SubRip text of cue lists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "subtitles/document.hpp"

namespace subtitles {

// The SubRip text of a cue list: index, timing line, text and a blank line per
// cue, LF line ends, no byte-order mark. An empty list gives an empty string.
std::string format_srt(const std::vector<Subtitle>& subtitles);

// A SubRip file keeps nothing beside its cues: its frame writes them with format_srt.
std::shared_ptr<const Frame> srt_frame();

}  // namespace subtitles
