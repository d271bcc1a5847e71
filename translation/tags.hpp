// Cleaning of the markup that translation servers hand back around cue text.
#pragma once

#include <string>
#include <string_view>

namespace translation {

// Removes, left to right and without overlap: <i> </i> <b> </b>, the three
// characters *i>, <font color="#RRGGBB"> with exactly six hex digits, and
// </font>. Case-sensitive; any other tag, spacing or attribute stays as it is.
std::string remove_tags(std::string_view text);

// Makes sure that a translation holds no empty line, which would end the cue
// early in every player: CR LF and CR become LF, runs of LF become one, and LF
// at either end goes. Spaces stay.
std::string collapse_line_breaks(std::string_view text);

}  // namespace translation
