// Long lines of a translation broken into balanced ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace translation {

// Breaks every line of `text` longer than `max_length` code points at spaces
// into the fewest lines of at most `max_length`, and among those into the ones
// whose widest line is narrowest; among breaks that do as well, the lines are
// filled from the bottom, so that of two lines the lower one is the longer.
// A word longer than `max_length` stands alone on its line, and a line without
// spaces stays whole. A dash that stands alone, the mark of a speaker, never
// ends a line. The spaces at a break go, and so do those at either end of a
// line that is broken; lines of `max_length` or fewer stay as they are. A
// `max_length` of 0 leaves the text as it is.
std::string break_lines(std::string_view text, std::size_t max_length);

}  // namespace translation
