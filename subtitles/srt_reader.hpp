// Parses the text of SubRip (.srt) files into cue lists.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "subtitles/subtitle.hpp"

namespace subtitles {

// Text that is not UTF-8. The message is in French and says what to do about it.
class SrtReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first line holding text that no cue took up.
struct UntakenLine {
    std::size_t number;   // 1-based line number in the file
    std::string content;  // that line, without its line end
};

struct SrtDocument {
    std::vector<Subtitle> subtitles;
    std::optional<UntakenLine> first_untaken;  // set when text outside the cues would be lost
};

// Parses the contents of a SubRip file. A cue is a run of decimal digits (any
// script) on its own line, a timing line "HH:MM:SS,mmm --> HH:MM:SS,mmm" on the
// next, then text up to the next blank line or the end of the file. Everything
// else is skipped; the first non-blank line skipped is reported in `first_untaken`.
// Throws SrtReadError when the text is not well-formed UTF-8.
SrtDocument parse_srt_text(std::string text);

}  // namespace subtitles
