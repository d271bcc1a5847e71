#include "platform/dir_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/console.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kEvents = IN_CREATE | IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MOVED_TO |
                             IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string watch_failure(const std::string& folder, int error) {
    std::string message = "impossible de surveiller le dossier " + folder + " : " + std::strerror(error);
    if (error == ENOSPC)
        message += " (augmentez fs.inotify.max_user_watches avec sysctl)";
    else if (error == EMFILE)
        message += " (augmentez fs.inotify.max_user_instances avec sysctl)";
    return message;
}

// A regular file created in the folder but not yet known to be complete.
struct Pending {
    int open_count = 0;       // opens seen and not yet closed
    Clock::time_point quiet;  // with no open, ready after this instant
};

}  // namespace

DirWatcher::DirWatcher(std::string folder, WatchHandler& handler)
    : folder_(std::move(folder)), handler_(handler) {
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) throw WatchError(watch_failure(folder_, errno));
    if (::inotify_add_watch(inotify_fd_, folder_.c_str(), kEvents) < 0) {
        const int error = errno;
        ::close(inotify_fd_);
        throw WatchError(watch_failure(folder_, error));
    }
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        const int error = errno;
        ::close(inotify_fd_);
        throw WatchError(watch_failure(folder_, error));
    }
}

DirWatcher::~DirWatcher() {
    stop();
    join();
    ::close(wake_fd_);
    ::close(inotify_fd_);
}

void DirWatcher::start() {
    reader_ = std::thread([this] { read_events(); });
    delivery_ = std::thread([this] { deliver(); });
}

void DirWatcher::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

bool DirWatcher::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return !delivery_.joinable() || delivery_done_; });
}

void DirWatcher::join() {
    if (reader_.joinable()) reader_.join();
    if (delivery_.joinable()) delivery_.join();
}

void DirWatcher::push(std::string name, bool is_directory) {
    std::string path = folder_;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(Notice{std::move(path), is_directory});
    }
    changed_.notify_all();
}

void DirWatcher::read_events() {
    std::map<std::string, Pending> pending;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        int timeout_ms = -1;
        const auto now = Clock::now();
        for (const auto& [name, entry] : pending) {
            if (entry.open_count > 0) continue;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(entry.quiet - now).count();
            const int wait = static_cast<int>(std::max<long long>(0, left));
            timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
        }
        pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
            print_error_line("Surveillance de " + folder_ + " interrompue : " + std::strerror(errno));
            return;
        }
        if (fds[1].revents != 0) return;

        for (;;) {
            const ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
            if (got <= 0) break;  // EAGAIN: all read
            for (ssize_t offset = 0; offset < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const uint32_t mask = event->mask;
                if (mask & IN_Q_OVERFLOW)
                    print_error_line("Attention : trop d'événements à la fois dans " + folder_ +
                                     " ; des fichiers arrivés à ce moment ont pu ne pas être vus.");
                if (mask & IN_IGNORED)
                    print_error_line("Le dossier surveillé " + folder_ +
                                     " n'est plus accessible : plus aucun nouveau fichier n'y sera vu.");
                if (event->len == 0) continue;
                const std::string name(event->name);
                const bool is_directory = (mask & IN_ISDIR) != 0;
                const auto found = pending.find(name);

                if (mask & IN_CREATE) {
                    struct stat info {};
                    const std::string path = folder_ + "/" + name;
                    if (is_directory) {
                        push(name, true);
                    } else if (::lstat(path.c_str(), &info) == 0) {
                        if (S_ISREG(info.st_mode))
                            pending[name] = Pending{0, Clock::now() + kSettleTime};
                        else
                            push(name, false);  // a link or a FIFO: nothing will ever write it whole
                    }
                } else if (mask & IN_MOVED_TO) {
                    if (found != pending.end()) pending.erase(found);
                    push(name, is_directory);
                } else if (found == pending.end()) {
                    continue;
                } else if (mask & IN_CLOSE_WRITE) {
                    pending.erase(found);
                    push(name, false);
                } else if (mask & IN_OPEN) {
                    ++found->second.open_count;
                } else if (mask & IN_CLOSE_NOWRITE) {
                    if (found->second.open_count > 0 && --found->second.open_count == 0)
                        found->second.quiet = Clock::now() + kSettleTime;
                } else if (mask & (IN_MOVED_FROM | IN_DELETE)) {
                    pending.erase(found);
                }
            }
        }

        const auto after = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second.open_count == 0 && it->second.quiet <= after) {
                push(it->first, false);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void DirWatcher::deliver() {
    for (;;) {
        Notice notice;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
            notice = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            handler_.on_created(notice.path, notice.is_directory);
        } catch (const std::exception& e) {
            print_error_line(notice.path + " : " + e.what());
        }
    }
    {
        std::lock_guard lock(mutex_);
        delivery_done_ = true;
    }
    changed_.notify_all();
}

}  // namespace platform
