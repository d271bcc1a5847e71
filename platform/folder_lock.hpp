// One process at a time per watch folder.
#pragma once

#include <string>

#include "platform/file_descriptor.hpp"

namespace platform {

// A claim on a folder, bound to its identity (device, inode and birth time), not to its
// path: two paths to the same folder make one claim. It holds no descriptor on
// the folder itself, and the system lets it go when the process ends, however
// it ends, so that a killed process never blocks the next one.
class FolderLock {
public:
    enum class Outcome {
        taken,        // this process holds the claim now
        held,         // another process holds it
        not_claimed,  // no folder there (or it cannot be looked at), or the system refused a claim
    };

    // Claims the folder at `path` for as long as this object lives.
    explicit FolderLock(const std::string& path);

    Outcome outcome() const { return outcome_; }

private:
    FileDescriptor socket_;
    Outcome outcome_ = Outcome::not_claimed;
};

}  // namespace platform
