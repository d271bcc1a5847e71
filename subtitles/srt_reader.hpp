// Parses the text of SubRip (.srt) files into cue lists.
#pragma once

#include <string>

#include "subtitles/model.hpp"

namespace subtitles {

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
// Throws SubtitleReadError when the text is not well-formed UTF-8 (check_utf8).
Document parse_srt_text(std::string text, ReadOptions options = {});

}  // namespace subtitles
