// Which files some process still holds open for writing.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using FileKey = std::pair<dev_t, ino_t>;  // device and inode

// Those of the regular files at `paths` that a process holds open for writing.
// A read lease tells at once for a file of this process's user (or for any,
// as root): the system refuses one while a writer holds the file. For the
// others (another user's file, a file system without leases), /proc/*/fd
// tells, the way fuser finds out, one look for all of them; it shows only the
// processes whose descriptors this one may see: its user's, or all for root.
// A writer that opens a file during the instant its lease is held breaks it,
// which the system tells with SIGIO: the process must ignore SIGIO.
std::set<FileKey> open_for_writing(const std::vector<std::string>& paths);

}  // namespace platform
