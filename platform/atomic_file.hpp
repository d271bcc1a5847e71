// Files that appear whole under their name, or not at all.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_descriptor.hpp"

namespace platform {

// A file that cannot be written. The message is in French and names the file.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data goes to an unnamed file in the destination's folder (O_TMPFILE),
// which commit() links into place: a reader never sees a half-written file, and
// a process killed at any moment leaves nothing behind. Where the file system
// cannot make unnamed files, a short hidden name (".srt-inbox-PID-N.tmp") is
// used instead; it goes away on every way out but a kill, and
// remove_stale_temporary_files() clears what a killed process left.
// The temporary name is short, so it never fails where the final name fits.
class AtomicFile {
public:
    enum class Temporary {
        unnamed_where_possible,
        named,  // the hidden name from the start, as on file systems without unnamed files
    };

    // Creates the temporary file beside `path`. Throws FileWriteError.
    explicit AtomicFile(std::string path, Temporary temporary = Temporary::unnamed_where_possible);
    // Without commit(), the data is discarded and nothing appears.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Throws FileWriteError.
    void write(std::string_view data);
    // Gives the file the extended attribute `name` (a "user." one) with `value`, before
    // commit(), so that it appears with the file. False when the file system keeps no
    // such attributes (or refuses this one); the file is written all the same.
    bool mark(const char* name, std::string_view value);
    // Flushes the data to disk and puts the file under its name, replacing any
    // file of that name; then flushes the folder. Throws FileWriteError, in which
    // case an earlier file of that name stays as it was.
    void commit();

private:
    void open_named();
    void link_into_place();
    [[noreturn]] void fail(int error) const;

    std::string path_;
    std::string folder_;
    FileDescriptor fd_;
    std::string temporary_path_;  // empty while the file has no name
};

// Checks, before any work is spent on it, that a file could be created at
// `path`: its folder exists, is a folder this process may write into, the
// name fits the file system's limit, and it is not a temporary file's name.
// Throws FileWriteError saying what is wrong.
void check_can_create(const std::string& path);

// The extended attribute `name` of the file at `path` (not followed if a
// symbolic link), or nothing when it has none or the file system keeps none.
std::optional<std::string> read_mark(const std::string& path, const char* name);

// Removes from `folder` the hidden temporary files of processes that no longer
// run, and those that name this process (a process from before a restart that
// had the same number). For start-up, before this process writes any file there.
// Returns how many were removed.
std::size_t remove_stale_temporary_files(const std::string& folder);

}  // namespace platform
