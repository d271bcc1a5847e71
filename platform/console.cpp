#include "platform/console.hpp"

#include <unistd.h>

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

void print_line(std::string_view line) { write_line(STDOUT_FILENO, line); }

void print_error_line(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace platform
