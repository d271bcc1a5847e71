/*
 * Closes descriptors and retries interrupted reads and writes; -1 marks an object that owns
 * nothing, so closing it again does nothing.
 */
#include "platform/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace platform {

int FileDescriptor::close() {
    if (fd_ < 0) return 0;
    // Linux releases the descriptor even when close() is interrupted: never retry it.
    return ::close(std::exchange(fd_, -1));
}

void FileDescriptor::reset(int fd) {
    // `fd` must not be the descriptor already held: it would be closed, then kept.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

ssize_t read_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero count sets no errno and could loop forever, so it becomes an error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace platform
