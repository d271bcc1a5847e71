#include "platform/console.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace platform {

namespace {

void write_line(int fd, std::string_view line) {
    std::string data;
    data.reserve(line.size() + 1);
    data.append(line).push_back('\n');
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere left to report to
        done += static_cast<std::size_t>(n);
    }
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
