// Reading a regular file whole, and removing it afterwards only if it is still
// the file that was read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/file_identity.hpp"

namespace platform {

// A file that cannot be read, is not a regular file, or is too big. The message is in French.
class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FileContents {
    std::string bytes;
    FileIdentity identity;  // of the file as it was opened
    FileDescriptor file;    // kept open: its inode cannot be reused while it is
};

// Whether a symbolic link at the path read is refused, or followed to its file.
enum class Links { refused, followed };

// Reads `path` whole. Only a regular file is read: a symbolic link (unless
// `links` is followed), a FIFO, a device or a directory makes it throw
// FileReadError, as does a read error. A file of more than `max_bytes` is
// refused before anything is read (and if it grows past the limit while being
// read), with a message giving both sizes.
FileContents read_regular_file(const std::string& path, std::uint64_t max_bytes, Links links = Links::refused);

enum class Removal {
    removed,     // or already gone
    changed,     // the path names another file, or a rewritten one: left there
    kept_aside,  // another file was caught in the removal and its name taken since: see `kept_as`
    failed,      // see `reason`
};

struct RemovalOutcome {
    Removal result = Removal::removed;
    std::string reason;   // the system's message, when failed
    std::string kept_as;  // the path of the file kept aside
};

// Removes `path` if it still names the file that was read, unchanged (a
// symbolic link is not followed); otherwise leaves whatever is there. Another
// program may rename a new file over the path at any instant: the file is
// first moved to a private name in the same folder and removed only if it is
// the one that was read (by the read's open descriptor); if not, it gets its
// name back, or, if that name is taken again meanwhile, a visible name of its
// own next to it ("NAME.nouvelle-version-1"), so that no version is lost.
RemovalOutcome remove_if_unchanged(const std::string& path, const FileContents& read);

// A file that a process killed during remove_if_unchanged left under its
// private name (see there), and where it is now.
struct RecoveredRemoval {
    std::string found;     // the private name
    std::string restored;  // its own name back, or a visible one when that is taken or unknown; "" when it
                           // could not be moved (a read-only folder): it stays where it is
};

// Gives back their names to the files that processes since ended left in
// `folder` in the middle of a removal: each is the file that was read, whose
// output was written, or a new version caught in the removal; either way it is
// where it was, as if the removal had not begun.
std::vector<RecoveredRemoval> recover_interrupted_removals(const std::string& folder);

}  // namespace platform
