// Long lines of a translation broken into balanced ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace layout {

// Breaks every line of `text` wider than `max_length` (display width: one per
// grapheme cluster, two for a wide one) into the fewest lines of at most
// `max_length`, and among those into the ones whose widest line is narrowest;
// among breaks that do as well, the lines are filled from the bottom, so that
// of two lines the lower one is the longer. A line breaks only where the
// Unicode line-breaking rules of `language` allow it, as tightened for
// subtitles (see break_points::stretches): at spaces, never at a no-break space
// nor before "?" or "»", nor after "«" or a speaker's dash; in scripts written
// without spaces, between their words. What cannot break that way, a word
// wider than `max_length`, stands alone on its line. The spaces at a break go,
// and so do those at either end of a line that is broken; lines of
// `max_length` or less stay as they are. A `max_length` of 0 leaves the text as
// it is.
std::string break_lines(std::string_view text, std::size_t max_length, std::string_view language = {});

}  // namespace layout
