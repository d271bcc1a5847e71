#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

namespace platform {

namespace {

// The folder's identity: device and inode, and its birth time where the file
// system keeps one. A file system mounted just after another was unmounted
// may get the same device number and the same inode for its root: the birth
// time tells the two apart, so that an instance that has not yet seen its
// folder go does not hold the new one. Nothing when it is no folder.
std::optional<std::string> identity_of_folder(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0 || !S_ISDIR(info.stx_mode))
        return std::nullopt;
    std::string identity = std::to_string(::makedev(info.stx_dev_major, info.stx_dev_minor)) + ":" +
                           std::to_string(static_cast<unsigned long long>(info.stx_ino));
    if (info.stx_mask & STATX_BTIME)
        identity += ":" + std::to_string(info.stx_btime.tv_sec) + "." + std::to_string(info.stx_btime.tv_nsec);
    return identity;
}

}  // namespace

// An abstract Unix socket, named after the folder's identity: binding it is
// the claim, and the name is free again once its last descriptor closes.
FolderLock::FolderLock(const std::string& path) {
    const auto identity = identity_of_folder(path);
    if (!identity) return;
    const std::string name = "srt-inbox/watch-folder/" + *identity;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    socket_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_) return;  // no claim possible: watching goes on without one
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
        outcome_ = Outcome::taken;
    else if (errno == EADDRINUSE)
        outcome_ = Outcome::held;
}

}  // namespace platform
