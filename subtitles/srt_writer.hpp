// The SubRip text of cue lists, and the frame that writes translations into it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "subtitles/model.hpp"

namespace subtitles {

// The SubRip text of a cue list: index, timing line, text and a blank line per
// cue, LF line ends, no byte-order mark. An empty list gives an empty string.
// The texts are written as they are (see srt_frame for texts from elsewhere).
std::string format_srt(const std::vector<Subtitle>& subtitles);

// `text`, written in place of the cue text `source`, with nothing that players
// would obey and the source did not hold: the braces of each {...} block that
// holds a backslash (from a "{" to the next "}"), unless the source has that
// block byte for byte, become parentheses; the direction embeddings, overrides
// and isolates (U+202A to U+202E, U+2066 to U+2069) that the source lacks go.
std::string neutral_srt_text(std::string_view text, std::string_view source);

// The frame of a SubRip file read with these cues: it keeps nothing beside them
// but what each held that players obey, and writes other texts with format_srt,
// each made neutral_srt_text against the cue read in its place (an empty one
// past the last).
std::shared_ptr<const Frame> srt_frame(const std::vector<Subtitle>& source);

}  // namespace subtitles
