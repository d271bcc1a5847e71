// A file descriptor that closes itself, reads and writes that go on after interruptions.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <utility>

namespace platform {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor now; returns what close() said (0, or -1 with errno set).
    int close();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Reads at most `size` bytes, going on after an interrupted read. Returns what
// read() returns: the count (0 at the end), or -1 with errno set.
ssize_t read_some(int fd, char* buffer, std::size_t size);

// Writes all of `data`, going on after interrupted or partial writes. Returns
// false with errno set on the first real failure.
bool write_all(int fd, std::string_view data);

}  // namespace platform
