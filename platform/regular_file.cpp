#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_descriptor.hpp"

namespace platform {

namespace {

FileIdentity identity_of(const struct stat& info) {
    return {info.st_dev,          info.st_ino,         info.st_size,        info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

[[noreturn]] void fail(const std::string& reason) { throw FileReadError("lecture impossible : " + reason); }

// "64 Mio", "1024,5 Mio".
std::string mebibytes(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    char text[64];
    if (bytes % kMiB == 0)
        std::snprintf(text, sizeof text, "%llu Mio", static_cast<unsigned long long>(bytes / kMiB));
    else
        std::snprintf(text, sizeof text, "%.1f Mio", static_cast<double>(bytes) / kMiB);
    if (char* point = std::strchr(text, '.')) *point = ',';
    return text;
}

[[noreturn]] void too_big(std::uint64_t size, std::uint64_t max_bytes) {
    throw FileReadError("fichier trop gros : " + mebibytes(size) + " (" + std::to_string(size) +
                        " octets), alors que la limite est de " + mebibytes(max_bytes) + " ; il n'est pas lu");
}

// Reads to the end of the file, which may have grown since it was measured.
std::string read_to_end(int fd, std::uint64_t expected_size, std::uint64_t max_bytes) {
    std::string data;
    // One byte more than the file holds, so that the end shows without growing the buffer.
    data.resize(static_cast<std::size_t>(expected_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size())
            data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(data.size() * 2, max_bytes + 1)));
        const ssize_t got = read_some(fd, data.data() + filled, data.size() - filled);
        if (got < 0) fail(std::strerror(errno));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        if (filled > max_bytes) too_big(filled, max_bytes);
    }
    data.resize(filled);
    return data;
}

}  // namespace

FileContents read_regular_file(const std::string& path, std::uint64_t max_bytes) {
    // O_NOFOLLOW: a link is not what was dropped in. O_NONBLOCK: a FIFO must not stall us.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP) fail("c'est un lien symbolique, pas un fichier");
        fail(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) fail("ce n'est pas un fichier ordinaire");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_bytes) too_big(size, max_bytes);
    return {read_to_end(fd.get(), size, max_bytes), identity_of(info)};
}

RemovalOutcome remove_if_unchanged(const std::string& path, const FileIdentity& identity) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return {Removal::failed, std::strerror(errno)};
    }
    if (identity_of(info) != identity) return {Removal::changed, ""};
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return {Removal::failed, std::strerror(errno)};
    return {};
}

}  // namespace platform
