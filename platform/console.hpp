// Lines for the user on standard output and standard error.
#pragma once

#include <string_view>

namespace platform {

// Writes the line and a line feed with one unbuffered write, so that it shows
// at once in a pipe or a service log and never interleaves with another line.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

}  // namespace platform
