// The tags that translation servers add to cue text, and their removal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace translation {

// Removes, left to right and without overlap: <i> </i> <b> </b>, the three
// characters *i>, <font color="#RRGGBB"> with exactly six hex digits, and
// </font>. Case-sensitive; any other tag, spacing or attribute stays as it is.
std::string remove_tags(std::string_view text);

}  // namespace translation
