/*
 * Finds files open for writing with a quick test first and a slower search for what it leaves
 * undecided. open_for_writing tries a lease on each file and gathers those without a clear answer
 * as device and inode pairs. seen_in_proc then walks the process table once for that whole set,
 * matching descriptors by the same pairs. A file that neither way can judge is left out of the
 * result, so its absence does not prove that nobody is writing to it.
 */
#include "platform/open_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/file_descriptor.hpp"
#include "utf8/ascii.hpp"

namespace platform {

namespace {

using Listing = std::unique_ptr<DIR, int (*)(DIR*)>;

Listing list(const std::string& path) {
    return Listing(::opendir(path.c_str()), [](DIR* d) { return d != nullptr ? ::closedir(d) : 0; });
}

bool is_number(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name)
        if (!utf8::ascii::is_digit(*name)) return false;
    return true;
}

// Whether descriptor `fd` of the process at `process` (/proc/PID) was opened for writing.
bool opened_for_writing(const std::string& process, const char* fd) {
    const FileDescriptor info(::open((process + "/fdinfo/" + fd).c_str(), O_RDONLY | O_CLOEXEC));
    char text[512];
    const ssize_t got = info ? read_some(info.get(), text, sizeof text - 1) : -1;
    if (got <= 0) return false;
    // strtol below needs a terminated string, hence the byte kept free in the read.
    text[got] = '\0';
    const std::string_view shown(text, static_cast<std::size_t>(got));
    const std::size_t flags = shown.find("flags:");
    if (flags == std::string_view::npos) return false;
    // The kernel prints the flags in octal: for "flags:\t0100002", strtol skips the tab, and
    // masking 0100002 with O_ACCMODE leaves 2, O_RDWR.
    const long mode = std::strtol(text + flags + 6, nullptr, 8) & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
}

// Looks in /proc/*/fd for the processes that hold any of `files` open for writing.
std::set<FileKey> seen_in_proc(const std::set<FileKey>& files) {
    std::set<FileKey> found;
    if (files.empty()) return found;
    const Listing processes = list("/proc");
    if (!processes) return found;
    while (const dirent* process = ::readdir(processes.get())) {
        if (!is_number(process->d_name)) continue;
        const std::string path = std::string("/proc/") + process->d_name;
        const Listing fds = list(path + "/fd");
        if (!fds) continue;  // gone, or another user's
        while (const dirent* fd = ::readdir(fds.get())) {
            struct stat info {};
            // Flags of 0 make fstatat follow the descriptor's link, so info describes the open
            // file, not the link in /proc.
            if (!is_number(fd->d_name) || ::fstatat(::dirfd(fds.get()), fd->d_name, &info, 0) != 0) continue;
            const FileKey key{info.st_dev, info.st_ino};
            if (S_ISREG(info.st_mode) && files.contains(key) && !found.contains(key) &&
                opened_for_writing(path, fd->d_name))
                found.insert(key);
        }
    }
    return found;
}

enum class Lease { free, held_for_writing, unknown };

// A read lease is refused while the file is open for writing anywhere.
Lease try_lease(int fd) {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return Lease::free;
    }
    // EAGAIN alone proves a conflicting open; other errors, such as EACCES for another user's
    // file, say nothing about writers.
    return errno == EAGAIN ? Lease::held_for_writing : Lease::unknown;
}

}  // namespace

std::set<FileKey> open_for_writing(const std::vector<std::string>& paths) {
    std::set<FileKey> found;
    std::set<FileKey> unknown;
    for (const std::string& path : paths) {
        // O_NONBLOCK keeps a FIFO without a writer from blocking the open, before S_ISREG can rule
        // it out; O_NOFOLLOW makes a final symbolic link fail, so it is skipped.
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const FileKey key{info.st_dev, info.st_ino};
        switch (try_lease(file.get())) {
            case Lease::free:
                break;
            case Lease::held_for_writing:
                found.insert(key);
                break;
            case Lease::unknown:
                unknown.insert(key);
                break;
        }
    }
    found.merge(seen_in_proc(unknown));
    return found;
}

}  // namespace platform
