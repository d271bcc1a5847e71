#include "platform/folder_lock.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

// An abstract Unix socket, named after the folder's device and inode: binding
// it is the claim, and the name is free again once its last descriptor closes.
FolderLock::FolderLock(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const std::string name = "srt-inbox/watch-folder/" + std::to_string(static_cast<unsigned long long>(info.st_dev)) +
                             ":" + std::to_string(static_cast<unsigned long long>(info.st_ino));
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
