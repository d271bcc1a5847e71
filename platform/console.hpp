// Lines for the user on standard output and standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Writes the line and a line feed with one unbuffered write, so that it shows
// at once in a pipe or a service log and never interleaves with another line.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

// The start of `text`, for quoting in a message: at most `max_bytes` (cut on a
// character boundary, "…" added), line breaks and tabs shown as spaces.
std::string excerpt(std::string_view text, std::size_t max_bytes = 80);

}  // namespace platform
