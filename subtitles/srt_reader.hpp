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

// A line of the file: where and what.
struct UntakenLine {
    std::size_t number;   // 1-based line number in the file
    std::string content;  // that line, without its line end (its first 1024 bytes if longer)
};

// What the lenient reading would make of a file that the default one leaves partly unread.
struct LenientForecast {
    std::size_t cues = 0;
    bool whole = false;  // it would read the file whole
};

struct SrtDocument {
    std::vector<Subtitle> subtitles;
    std::optional<UntakenLine> first_untaken;  // set when text outside the cues would be lost
    // Lines shaped like a timing line ("00:01:02,345 --> 00:01:04,567", or a variant of it)
    // that start no cue read: skipped, or taken into the text of another cue.
    std::size_t unread_timing_lines = 0;
    std::optional<UntakenLine> first_unread_timing_line;
    std::optional<LenientForecast> lenient;  // default reading of a file not read whole only

    // Every line of the file is in a cue, and every timing line starts one.
    bool whole() const { return !first_untaken && unread_timing_lines == 0; }
};

struct ReadOptions {
    // Also reads the usual variants of SubRip: see parse_srt_text.
    bool lenient = false;
    // A cue's lines (and, leniently read, its paragraphs) joined with LF instead of a space.
    bool line_breaks = false;
};

// Parses the contents of a SubRip file. A cue is a run of decimal digits (any
// script) on its own line, a timing line "HH:MM:SS,mmm --> HH:MM:SS,mmm" on the
// next, then text up to the next blank line or the end of the file. Everything
// else is skipped; the first non-blank line skipped is reported in `first_untaken`.
// A cue's lines are joined with one space each, or with `line_breaks` kept apart.
//
// The lenient reading also takes timing lines with "." or ":" before the
// fraction, 0 to 3 fraction digits (",4" is 400 ms), 1 to 3 digits for each of
// hours, minutes and seconds or no hours at all, spaces around the arrow or
// spaces after a ":", "->" or "- >" for an arrow, and words after the end time
// (dropped). Each such line is given in canonical form; a line already canonical
// stays as written. A cue starts at a number line followed by a timing line, or
// at a timing line alone, which is numbered one more than the cue before it. Its
// text runs until the next cue: blank lines in it are dropped, except that a
// first paragraph is taken as the default reading takes it (so that a file read
// whole by that reading gives the same cues). A later paragraph that looks like
// a cue which lost its timing line (it starts with a number line, or runs into a
// timing line without a number line between) is left untaken, as is text before
// the first cue and everything from a line shaped like a timing line that
// cannot be read up to the next cue.
//
// Throws SrtReadError when the text is not well-formed UTF-8.
SrtDocument parse_srt_text(std::string text, ReadOptions options = {});

}  // namespace subtitles
