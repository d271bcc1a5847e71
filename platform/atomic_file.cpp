/*
 * Writes data to a temporary file in the destination's folder and gives it the final name only at
 * commit. The constructor opens an unnamed file or falls to open_named(); write() and mark() act
 * on that descriptor, and commit() flushes it, then links or renames. temporary_path_ ties these
 * steps together: while it is set, a hidden name exists on disk that the destructor must remove.
 * temporary_file_owner() parses the names temporary_path_in() builds, so that start-up cleaning
 * can tell whose they are and check_can_create() can refuse them as destinations.
 */
#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/paths.hpp"
#include "platform/system_error_text.hpp"

namespace platform {

namespace {

constexpr std::string_view kPrefix = ".srt-inbox-";
constexpr std::string_view kSuffix = ".tmp";

// ".srt-inbox-PID-N.tmp" in `folder`, a new N each time.
std::string temporary_path_in(const std::string& folder) {
    // Atomic, so that threads writing to one folder at the same time draw different numbers.
    static std::atomic<unsigned> counter{0};
    return folder + "/" + std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
           std::string(kSuffix);
}

// Gives the unnamed file of `fd` the name `target`. Through /proc where it is
// mounted; without it, AT_EMPTY_PATH needs the CAP_DAC_READ_SEARCH capability.
int link_descriptor(int fd, const std::string& target) {
    // The /proc entry is a symbolic link to the open file: without AT_SYMLINK_FOLLOW, linkat would
    // try to link that entry itself.
    if (::access("/proc/self/fd", F_OK) == 0) {
        const std::string source = "/proc/self/fd/" + std::to_string(fd);
        return ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    }
    return ::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH);
}

// Makes a rename or a link in the folder last through a power cut. Best effort:
// some file systems cannot flush a folder.
void sync_folder(const std::string& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

[[noreturn]] void cannot_write(const std::string& path, const std::string& reason) {
    throw FileWriteError("écriture de " + path + " impossible : " + reason);
}

// The digit limit also keeps the later conversion in range: nine digits give at most 999999999,
// which fits a pid_t.
bool is_number(std::string_view text, std::size_t max_digits) {
    return !text.empty() && text.size() <= max_digits && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process number of a name ".srt-inbox-PID-N.tmp", or 0 for any other name.
pid_t temporary_file_owner(std::string_view name) {
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
    // ".srt-inbox-412-7.tmp" leaves "412-7", hence owner 412. The prefix and suffix cannot overlap
    // in a name, so the subtraction never wraps.
    name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !is_number(name.substr(0, dash), 9) || !is_number(name.substr(dash + 1), 10))
        return 0;
    return static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
}

}  // namespace

// folder_ is computed from path_, not from the parameter, which has been moved from by then; path_
// must stay declared before folder_.
AtomicFile::AtomicFile(std::string path, Temporary temporary) : path_(std::move(path)), folder_(folder_of(path_)) {
    if (temporary == Temporary::unnamed_where_possible) {
        // O_EXCL must not be added here: with O_TMPFILE it forbids linking the file later.
        fd_.reset(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd_) return;
        // These say that the file system, or an old kernel, has no unnamed files.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(errno);
    }
    open_named();
}

AtomicFile::~AtomicFile() {
    if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
}

void AtomicFile::open_named() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporary_path_in(folder_);
        // O_EXCL makes a name already taken fail with EEXIST rather than open another file's data;
        // the next attempt draws a new number.
        fd_.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd_) {
            temporary_path_ = candidate;
            return;
        }
        if (errno != EEXIST) fail(errno);
    }
    fail(EEXIST);
}

void AtomicFile::write(std::string_view data) {
    if (!write_all(fd_.get(), data)) fail(errno);
}

bool AtomicFile::mark(const char* name, std::string_view value) {
    return ::fsetxattr(fd_.get(), name, value.data(), value.size(), 0) == 0;
}

void AtomicFile::commit() {
    // Flushed before the name is given, or a power cut could leave the final name on incomplete
    // data.
    if (::fsync(fd_.get()) != 0) fail(errno);
    if (temporary_path_.empty()) {
        link_into_place();
    } else {
        // Some file systems report a failed write only at close, so this comes while the earlier
        // file is still in place.
        if (fd_.close() != 0) fail(errno);
        if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) fail(errno);
        // The hidden name is gone after the rename; clearing it leaves the destructor nothing to
        // unlink.
        temporary_path_.clear();
    }
    fd_.reset();
    sync_folder(folder_);
}

void AtomicFile::link_into_place() {
    if (link_descriptor(fd_.get(), path_) == 0) return;  // the name was free
    if (errno != EEXIST) fail(errno);
    // A link cannot replace a name: a hidden name first, then renamed over the old file.
    for (int attempt = 0; attempt < 100 && temporary_path_.empty(); ++attempt) {
        const std::string candidate = temporary_path_in(folder_);
        if (link_descriptor(fd_.get(), candidate) == 0)
            temporary_path_ = candidate;
        else if (errno != EEXIST)
            fail(errno);
    }
    if (temporary_path_.empty()) fail(EEXIST);
    if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) fail(errno);  // the destructor removes the hidden name
    temporary_path_.clear();
}

void AtomicFile::fail(int error) const { cannot_write(path_, system_error_text(error)); }

void check_can_create(const std::string& path) {
    const std::string folder = folder_of(path);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) cannot_write(path, "le dossier " + folder + " n'existe pas");
        cannot_write(path, "dossier " + folder + " : " + system_error_text(errno));
    }
    if (!S_ISDIR(info.st_mode)) cannot_write(path, folder + " n'est pas un dossier");
    // Adding a name to a folder takes both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        cannot_write(path, "pas le droit d'écrire dans le dossier " + folder + " : " + system_error_text(errno));
    // Such a file would be taken for one that a killed run left, and removed at the next start.
    if (temporary_file_owner(file_name(path)) > 0)
        cannot_write(path, "ce nom est celui des fichiers temporaires de srt-inbox, effacés au démarrage");
    // pathconf gives -1 on failure or when there is no fixed limit; NAME_MAX then stands in. The
    // limit counts bytes: at 255, a name of 255 passes and one of 256 is refused.
    long max_name = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (max_name <= 0) max_name = NAME_MAX;
    const std::size_t name_size = file_name(path).size();
    if (name_size > static_cast<std::size_t>(max_name))
        cannot_write(path, "le nom du fichier fait " + std::to_string(name_size) + " octets, plus que les " +
                               std::to_string(max_name) + " que permet le système de fichiers");
}

std::optional<std::string> read_mark(const std::string& path, const char* name) {
    std::string value(256, '\0');
    // The value can grow between the size query and the next read, hence several tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;
        const ssize_t needed = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (needed < 0) return std::nullopt;
        // With a 300-byte value, the first read fails at 256, then 301 bytes are set aside and the
        // result is cut to 300. The extra byte keeps the buffer from being empty, since a size of
        // 0 would only ask for the length.
        value.assign(static_cast<std::size_t>(needed) + 1, '\0');
    }
    return std::nullopt;
}

std::size_t remove_stale_temporary_files(const std::string& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return 0;
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const pid_t owner = temporary_file_owner(entry->d_name);
        if (owner <= 0) continue;
        // Signal 0 sends nothing and only tests that the process exists. An error other than
        // ESRCH, such as EPERM for another user's process, counts as running, so its file is kept.
        const bool running = owner != ::getpid() && (::kill(owner, 0) == 0 || errno != ESRCH);
        if (!running && ::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace platform
