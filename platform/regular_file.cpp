#include "platform/regular_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/message_text.hpp"
#include "platform/paths.hpp"
#include "platform/system_error_text.hpp"

namespace platform {

namespace {

[[noreturn]] void fail(const std::string& reason) { throw FileReadError("lecture impossible : " + reason); }

[[noreturn]] void too_big(std::uint64_t size, std::uint64_t max_bytes) {
    throw FileReadError("fichier trop gros : " + size_text(size) + " (" + std::to_string(size) +
                        " octets), alors que la limite est de " + size_text(max_bytes) + " ; il n'est pas lu");
}

// The size of a file when it was measured, and the most it may hold.
struct SizeBounds {
    std::uint64_t measured = 0;
    std::uint64_t most = 0;
};

// Reads to the end of the file, which may have grown since it was measured.
std::string read_to_end(int fd, SizeBounds bounds) {
    const std::uint64_t max_bytes = bounds.most;
    std::string data;
    // One byte more than the file holds, so that the end shows without growing the buffer.
    data.resize(static_cast<std::size_t>(bounds.measured) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size())
            data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(data.size() * 2, max_bytes + 1)));
        const ssize_t got = read_some(fd, data.data() + filled, data.size() - filled);
        if (got < 0) fail(system_error_text(errno));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        if (filled > max_bytes) too_big(filled, max_bytes);
    }
    data.resize(filled);
    return data;
}

RemovalOutcome failed(std::string reason) { return {Removal::failed, std::move(reason), {}}; }

constexpr std::string_view kRemovalPrefix = ".srt-inbox-removal-";
constexpr std::string_view kRemovalSuffix = ".en-suppression";  // a private name never ends in ".srt"
constexpr std::size_t kLongestName = 255;                       // NAME_MAX

// A name in the folder of `path` that no one else uses, and that no watcher
// takes for a subtitle: ".srt-inbox-removal-PID-N-NAME.en-suppression", so
// that a file left there by a process killed at that instant gets its name back
// at the next start; without "-NAME..." where that would be too long.
std::string private_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = std::string(kRemovalPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const std::string with_name = stem + "-" + file_name(path) + std::string(kRemovalSuffix);
    return folder_of(path) + "/" + (with_name.size() <= kLongestName ? with_name : stem);
}

// The process and the input's name that a private name holds, if it is one.
struct PrivateName {
    pid_t owner = 0;
    std::string counter;
    std::string name;  // "" when it was too long to be kept
};

std::optional<PrivateName> read_private_name(std::string_view entry) {
    if (!entry.starts_with(kRemovalPrefix)) return std::nullopt;
    entry.remove_prefix(kRemovalPrefix.size());
    const auto digits = [&entry]() {
        std::size_t end = 0;
        while (end < entry.size() && entry[end] >= '0' && entry[end] <= '9') ++end;
        std::string run(entry.substr(0, end));
        entry.remove_prefix(end);
        return run;
    };
    const std::string pid = digits();
    if (pid.empty() || pid.size() > 9 || !entry.starts_with('-')) return std::nullopt;
    entry.remove_prefix(1);
    PrivateName found{static_cast<pid_t>(std::stol(pid)), digits(), ""};
    if (found.counter.empty() || found.owner <= 0) return std::nullopt;
    if (entry.starts_with('-') && entry.ends_with(kRemovalSuffix) && entry.size() > 1 + kRemovalSuffix.size())
        found.name = std::string(entry.substr(1, entry.size() - 1 - kRemovalSuffix.size()));
    else if (!entry.empty())
        return std::nullopt;
    return found;
}

// Renames `from` to `to` unless `to` exists; false with errno set otherwise.
bool move_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot rename without replacing: a second link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// The file moved aside was not the one read: it gets its name back or, taken
// again, a visible name of its own.
RemovalOutcome give_back(const std::string& aside, const std::string& path) {
    if (move_without_replacing(aside, path)) return {Removal::changed, {}, {}};
    for (int n = 1; n <= 1000; ++n) {
        const std::string visible = path + ".nouvelle-version-" + std::to_string(n);
        if (move_without_replacing(aside, visible)) return {Removal::kept_aside, {}, visible};
        if (errno != EEXIST) break;
    }
    return {Removal::kept_aside, {}, aside};  // still there, under its private name
}

}  // namespace

FileContents read_regular_file(const std::string& path, std::uint64_t max_bytes, Links links) {
    // O_NOFOLLOW: a link is not what was dropped in. O_NONBLOCK: a FIFO must not stall us.
    const int follow = links == Links::followed ? 0 : O_NOFOLLOW;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | follow | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP) fail("c'est un lien symbolique, pas un fichier");
        fail(system_error_text(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail(system_error_text(errno));
    if (!S_ISREG(info.st_mode)) fail("ce n'est pas un fichier ordinaire");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_bytes) too_big(size, max_bytes);
    std::string bytes = read_to_end(fd.get(), SizeBounds{.measured = size, .most = max_bytes});
    return {std::move(bytes), identity_of(info), std::move(fd)};
}

RemovalOutcome remove_if_unchanged(const std::string& path, const FileContents& read) {
    struct stat named {
    }, opened{};
    if (::lstat(path.c_str(), &named) != 0) {
        if (errno == ENOENT) return {};
        return failed(system_error_text(errno));
    }
    if (identity_of(named) != read.identity) return {Removal::changed, {}, {}};
    if (::fstat(read.file.get(), &opened) != 0) return failed(system_error_text(errno));
    if (identity_of(opened) != read.identity) return {Removal::changed, {}, {}};

    // From here on, nobody else can rename a file over the one about to go.
    const std::string aside = private_name(path);
    if (!move_without_replacing(path, aside)) {
        if (errno == ENOENT) return {};
        return failed(system_error_text(errno));
    }
    struct stat moved {};
    if (::lstat(aside.c_str(), &moved) == 0 && moved.st_dev == opened.st_dev && moved.st_ino == opened.st_ino) {
        if (::unlink(aside.c_str()) != 0 && errno != ENOENT) {
            const std::string reason = system_error_text(errno);
            give_back(aside, path);
            return failed(reason);
        }
        return {};
    }
    return give_back(aside, path);  // a new version came just before the move: it stays
}

std::vector<RecoveredRemoval> recover_interrupted_removals(const std::string& folder) {
    std::vector<RecoveredRemoval> recovered;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return recovered;
    std::vector<std::pair<std::string, PrivateName>> left;
    while (const dirent* entry = ::readdir(dir.get()))
        if (auto found = read_private_name(entry->d_name)) left.emplace_back(entry->d_name, std::move(*found));
    for (const auto& [entry, found] : left) {
        const bool running = found.owner == ::getpid() || ::kill(found.owner, 0) == 0 || errno != ESRCH;
        if (running) continue;
        const std::string aside = path_in(folder, entry);
        struct stat info {};
        if (::lstat(aside.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;  // never one of ours
        const std::string name =
            found.name.empty() ? "srt-inbox-recupere-" + std::to_string(found.owner) + "-" + found.counter + ".srt"
                               : found.name;
        const RemovalOutcome outcome = give_back(aside, path_in(folder, name));
        const std::string now = outcome.result == Removal::changed ? path_in(folder, name) : outcome.kept_as;
        recovered.push_back({aside, now == aside ? "" : now});
    }
    return recovered;
}

}  // namespace platform
