#include "platform/dir_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/paths.hpp"
#include "platform/system_error_text.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often, at least, the reader checks that the folder's path still leads to the watched folder.
constexpr std::chrono::milliseconds kPathCheckInterval{1000};

// How long a path that no longer leads to the folder waits for the notice that
// may explain it. An unmount detaches the mount before the kernel queues its
// IN_UNMOUNT, and a loaded machine can let the path check run in between.
constexpr std::chrono::milliseconds kLossNoticeWait{500};

constexpr uint32_t kEvents = IN_CREATE | IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MOVED_TO | IN_MOVED_FROM |
                             IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string watch_failure(const std::string& folder, int error) {
    std::string message = "impossible de surveiller le dossier " + folder + " : " + system_error_text(error);
    if (error == ENOSPC)
        message += " (augmentez fs.inotify.max_user_watches avec sysctl)";
    else if (error == EMFILE)
        message += " (augmentez fs.inotify.max_user_instances avec sysctl)";
    return message;
}

std::optional<WatchReport::Kind> loss_of(uint32_t mask) {
    if (mask & IN_DELETE_SELF) return WatchReport::Kind::folder_removed;
    if (mask & IN_MOVE_SELF) return WatchReport::Kind::folder_moved;
    if (mask & IN_UNMOUNT) return WatchReport::Kind::folder_unmounted;
    if (mask & IN_IGNORED) return WatchReport::Kind::watch_dropped;
    return std::nullopt;
}

// What the notice `mask` says happened to an entry; nothing for notices that say nothing of one.
std::optional<EntryEvent> entry_event(uint32_t mask) {
    if (mask & IN_CREATE) return EntryEvent::created;
    if (mask & IN_MOVED_FROM) return EntryEvent::moved_out;
    if (mask & IN_DELETE) return EntryEvent::deleted;
    if (mask & IN_MOVED_TO) return EntryEvent::moved_in;
    if (mask & IN_CLOSE_WRITE) return EntryEvent::closed_after_writing;
    if (mask & IN_ATTRIB) return EntryEvent::attributes_changed;
    if (mask & IN_OPEN) return EntryEvent::opened;
    if (mask & IN_CLOSE_NOWRITE) return EntryEvent::closed_unwritten;
    return std::nullopt;
}

}  // namespace

DirWatcher::DirWatcher(std::string folder, WatchHandler& handler, ExistingFiles existing,
                       std::chrono::milliseconds settle, std::chrono::milliseconds quiet, const std::string& taken_last)
    : folder_(std::move(folder)), handler_(handler) {
    // The file system stamps changes with a coarse clock: the same clock, read before watching begins.
    timespec start{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
    notify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notify_) throw WatchError(watch_failure(folder_, errno));
    if (::inotify_add_watch(notify_.get(), folder_.c_str(), kEvents) < 0)
        throw WatchError(watch_failure(folder_, errno));
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0) throw WatchError(watch_failure(folder_, errno));
    device_ = info.st_dev;
    inode_ = info.st_ino;
    try {
        arrivals_ = std::make_unique<Arrivals>(folder_, static_cast<ArrivalQueue&>(*this), settle, start, existing,
                                               Clock::now(), quiet, taken_last);
    } catch (const std::runtime_error& e) {
        throw WatchError("impossible de surveiller le dossier " + folder_ + " : " + e.what());
    }
}

DirWatcher::~DirWatcher() {
    stop();
    join();
}

void DirWatcher::start() {
    reader_ = std::jthread([this] { read_events(); });
    delivery_ = std::jthread([this] { deliver(); });
}

void DirWatcher::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_asked_ = true;
    changed_.notify_all();
    wake_.signal();
}

bool DirWatcher::finished() {
    events_.clear();
    std::lock_guard lock(mutex_);
    return !delivery_.joinable() || delivery_done_;
}

void DirWatcher::join() {
    if (reader_.joinable()) reader_.join();
    if (delivery_.joinable()) delivery_.join();
}

std::size_t DirWatcher::waiting() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::vector<WatchReport> DirWatcher::take_reports() {
    events_.clear();
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
}

void DirWatcher::report(WatchReport::Kind kind, std::string detail) {
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(WatchReport{kind, std::move(detail)});
    }
    changed_.notify_all();
    events_.signal();
}

bool DirWatcher::wants(const std::string& name, bool is_directory) const { return handler_.wants(name, is_directory); }

std::string DirWatcher::path_of(const std::string& name) const { return path_in(folder_, name); }

void DirWatcher::push(const std::string& name, bool is_directory) {
    std::string path = path_of(name);
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !queued_.insert(path).second) return;  // a path waits in the queue once
        queue_.push_back(Notice{std::move(path), is_directory});
    }
    changed_.notify_all();
}

void DirWatcher::withdraw(const std::string& name) {
    const std::string path = path_of(name);
    std::lock_guard lock(mutex_);
    if (queued_.erase(path) == 0) return;
    queue_.erase(std::find_if(queue_.begin(), queue_.end(), [&](const Notice& n) { return n.path == path; }));
}

void DirWatcher::read_events() {
    try {
        Arrivals& arrivals = *arrivals_;
        while (wait_for_events(arrivals) && read_available(arrivals) && path_leads_here(arrivals))
            arrivals.hand_over_settled(Clock::now());
    } catch (const std::exception& e) {
        report(WatchReport::Kind::failed, e.what());
    }
}

// False when told to stop, or when waiting failed (reported).
bool DirWatcher::wait_for_events(const Arrivals& arrivals) {
    pollfd fds[2] = {{notify_.get(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    const int timeout_ms = arrivals.next_timeout(Clock::now());
    const int path_check_ms = static_cast<int>(kPathCheckInterval.count());
    if (::poll(fds, 2, timeout_ms < 0 ? path_check_ms : std::min(timeout_ms, path_check_ms)) < 0) {
        if (errno == EINTR) return true;
        report(WatchReport::Kind::failed, system_error_text(errno));
        return false;
    }
    if (fds[1].revents != 0) return false;
    if (fds[0].revents & (POLLERR | POLLNVAL)) {
        report(WatchReport::Kind::failed, "erreur du descripteur de surveillance");
        return false;
    }
    return true;
}

// Reads and handles every notice waiting; false once watching has ended (reported).
bool DirWatcher::read_available(Arrivals& arrivals) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(notify_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;  // all read
        if (got <= 0) {
            report(WatchReport::Kind::failed, got < 0 ? system_error_text(errno) : "fin inattendue des événements");
            return false;
        }
        for (ssize_t offset = 0; offset < got;) {
            if (stop_asked_) return false;  // a stop waits for no backlog of notices
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (!dispatch(event->mask, event->len > 0 ? event->name : nullptr, arrivals)) return false;
        }
    }
}

// Handles one notice; false once watching has ended (reported).
bool DirWatcher::dispatch(uint32_t mask, const char* name, Arrivals& arrivals) {
    if (mask & IN_Q_OVERFLOW) {
        arrivals.rescan(Clock::now());
        report(WatchReport::Kind::overflow_scanned);
        return true;
    }
    if (const auto loss = loss_of(mask)) {
        report(*loss);
        return false;
    }
    const auto event = entry_event(mask);
    if (name != nullptr && event) arrivals.on_event(*event, name, (mask & IN_ISDIR) != 0, Clock::now());
    return true;
}

// False once the folder's path leads to another folder, or nowhere (reported).
// A folder removed, moved or unmounted just now has its own notice, which says
// what happened: it is waited for a little, and read first.
bool DirWatcher::path_leads_here(Arrivals& arrivals) {
    struct stat info {};
    if (::stat(folder_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) return true;
    const auto deadline = Clock::now() + kLossNoticeWait;
    for (;;) {
        if (!read_available(arrivals)) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd fds[2] = {{notify_.get(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) return false;  // told to stop
    }
    report(WatchReport::Kind::path_elsewhere);
    return false;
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
            queued_.erase(notice.path);
        }
        struct stat info {};
        if (::lstat(notice.path.c_str(), &info) != 0 && errno == ENOENT) continue;  // gone before its turn
        try {
            handler_.on_created(notice.path, notice.is_directory);
        } catch (const std::exception& e) {
            report(WatchReport::Kind::failed, notice.path + " : " + e.what());
            break;
        } catch (...) {
            report(WatchReport::Kind::failed, notice.path + " : erreur inconnue");
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        delivery_done_ = true;
    }
    changed_.notify_all();
    events_.signal();
}

}  // namespace platform
