// Lines for the user on standard output and standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Writes the line and a line feed with one unbuffered write, so that it shows
// at once in a pipe or a service log and never interleaves with another line.
// Control characters other than the line feed are written escaped (\x1b), so
// that nothing in a line can steer the terminal.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

// The start of `text`, for quoting in a message: at most `max_bytes` once
// escaped (cut on a character boundary, "…" added). Line breaks and tabs show
// as spaces; other control characters (C0, DEL, C1), bytes that are not UTF-8,
// and the characters that break or reorder a line (U+2028, U+2029, the
// bidirectional controls) show escaped, as \x1b or \u202e.
std::string excerpt(std::string_view text, std::size_t max_bytes = 80);

// A path for a message: escaped like an excerpt, line breaks and tabs
// included, so that a name shows as it is; past `max_bytes`, its middle gives
// way to "…" and its end, the file name, stays. The default is the longest path
// the system takes (4096 bytes), so that every real path, 255-byte names
// included, shows whole and can be found again; only longer text is cut.
std::string display_path(std::string_view path, std::size_t max_bytes = 4096);

}  // namespace platform
