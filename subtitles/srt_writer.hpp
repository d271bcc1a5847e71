// The SubRip text of cue lists.
#pragma once

#include <string>
#include <vector>

#include "subtitles/subtitle.hpp"

namespace subtitles {

// The SubRip text of a cue list: index, timing line, text and a blank line per
// cue, LF line ends, no byte-order mark. An empty list gives an empty string.
std::string format_srt(const std::vector<Subtitle>& subtitles);

}  // namespace subtitles
