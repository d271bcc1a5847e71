// A small tmpfs mounted for a test (needs root and a kernel that lets us mount).
#pragma once

#include <string>

namespace test_support {

class TmpfsMount {
public:
    // Mounts a tmpfs of `size` bytes on `path`, read-only if asked.
    TmpfsMount(std::string path, std::size_t size, bool read_only = false);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Makes the mounted file system read-only from now on; false if it cannot.
    bool remount_read_only();

    bool mounted() const { return mounted_; }
    // Unmounts it now (not lazily); false if the system refuses.
    bool unmount();
    const std::string& why_not() const { return why_not_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace test_support
