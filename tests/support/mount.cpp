/*
 * Mounts a tmpfs of limited size for the life of an object. A failed mount does not throw:
 * mounted() stays false and why_not() gives the reason, so the caller can decide what to do.
 */
#include "tests/support/mount.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace test_support {

TmpfsMount::TmpfsMount(std::string path, std::size_t size, bool read_only) : path_(std::move(path)) {
    const std::string options = "size=" + std::to_string(size);
    unsigned long flags = MS_NOSUID | MS_NODEV;
    if (read_only) flags |= MS_RDONLY;
    if (::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0)
        mounted_ = true;
    else
        why_not_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

bool TmpfsMount::remount_read_only() {
    // A remount sets the mount's flags anew, so nosuid and nodev are repeated to keep them.
    return mounted_ &&
           ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

// Also true when nothing was mounted. Clearing mounted_ keeps the destructor from unmounting a
// second time.
bool TmpfsMount::unmount() {
    if (mounted_ && ::umount2(path_.c_str(), 0) == 0) mounted_ = false;
    return !mounted_;
}

TmpfsMount::~TmpfsMount() {
    // Detaches lazily, so a file still open in the folder does not leave the mount in place.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace test_support
