#include "platform/console.hpp"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/file_descriptor.hpp"

namespace platform {

namespace {

// A line that cannot be written (nowhere left to report to) is dropped.
void write_line(int fd, std::string_view line) {
    std::string data;
    data.reserve(line.size() + 1);
    data.append(line).push_back('\n');
    write_all(fd, data);
}

}  // namespace

std::string excerpt(std::string_view text, std::size_t max_bytes) {
    std::size_t end = std::min(text.size(), max_bytes);
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    std::string out(text.substr(0, end));
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return end < text.size() ? out + "…" : out;
}

void print_line(std::string_view line) { write_line(STDOUT_FILENO, line); }

void print_error_line(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace platform
