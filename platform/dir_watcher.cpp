#include "platform/dir_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "platform/file_identity.hpp"
#include "platform/open_files.hpp"
#include "platform/paths.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often, at least, the reader checks that the folder's path still leads to the watched folder.
constexpr std::chrono::milliseconds kPathCheckInterval{1000};

constexpr uint32_t kEvents = IN_CREATE | IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MOVED_TO | IN_MOVED_FROM |
                             IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string watch_failure(const std::string& folder, int error) {
    std::string message = "impossible de surveiller le dossier " + folder + " : " + std::strerror(error);
    if (error == ENOSPC)
        message += " (augmentez fs.inotify.max_user_watches avec sysctl)";
    else if (error == EMFILE)
        message += " (augmentez fs.inotify.max_user_instances avec sysctl)";
    return message;
}

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool operator<(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The entry itself (a link is not followed); nothing if it is gone or cannot be seen.
std::optional<struct stat> look(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

std::optional<WatchReport::Kind> loss_of(uint32_t mask) {
    if (mask & IN_DELETE_SELF) return WatchReport::Kind::folder_removed;
    if (mask & IN_MOVE_SELF) return WatchReport::Kind::folder_moved;
    if (mask & IN_UNMOUNT) return WatchReport::Kind::folder_unmounted;
    if (mask & IN_IGNORED) return WatchReport::Kind::watch_dropped;
    return std::nullopt;
}

// Calls `visit(name, info)` for every regular file of the folder. Throws
// std::runtime_error when the folder cannot be listed.
template <typename Visit>
void for_each_regular_file(const std::string& folder_path, Visit visit) {
    const FileDescriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FileDescriptor for_listing(folder ? ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0) : -1);
    DIR* listing = for_listing ? ::fdopendir(for_listing.get()) : nullptr;
    if (listing == nullptr)
        throw std::runtime_error("lecture du dossier impossible : " + std::string(std::strerror(errno)));
    for_listing.release();  // the listing's now
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
    while (const dirent* entry = ::readdir(listing)) {
        struct stat info {};
        if (::fstatat(folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            visit(std::string(entry->d_name), info);
    }
}

}  // namespace

// Which entries are complete, which were there before, and what has been
// handed over: the reader thread's own state.
class DirWatcher::Arrivals {
public:
    // Notes the files there before `start`, an instant of the file system's
    // clock read before watching began, or takes them.
    Arrivals(DirWatcher& watcher, const timespec& start, ExistingFiles existing);

    // One notice about the entry `name` of the folder.
    void on_event(uint32_t mask, const std::string& name);
    // Notices were lost: awaits again every regular file that was not there
    // before and is neither awaited nor handed over as it is now.
    void rescan();
    // Milliseconds until an awaited file may be ready; -1 when none may.
    int next_timeout() const;
    // Hands over the awaited files that have been left alone long enough.
    void hand_over_settled();

private:
    struct Awaited {
        int open_count = 0;       // opens seen and not yet closed
        Clock::time_point quiet;  // with no open, ready after this instant...
        FileIdentity seen;        // ...if still as it was then
    };

    using Found = std::vector<std::pair<std::string, struct stat>>;
    void take_existing(Found found);
    void created(const std::string& name, bool is_directory);
    void written(const std::string& name);
    void touched(const std::string& name);
    bool unchanged_since_handed_over(const std::string& name, const struct stat& info) const;
    void await(const std::string& name, const struct stat& info);
    void hand_over(const std::string& name, bool is_directory, const struct stat* regular_file = nullptr,
                   const std::set<FileKey>& writers = {});
    std::chrono::milliseconds quiet_time() const;
    void forget(const std::string& name);
    bool there_before(const std::string& name, const struct stat& info) const;

    DirWatcher& watcher_;
    std::map<std::string, ino_t> there_before_;  // regular files older than watching, until their name is reused
    std::map<std::string, Awaited> awaited_;
    std::map<std::string, FileIdentity> handed_over_;  // regular files, as they were when handed over
};

DirWatcher::Arrivals::Arrivals(DirWatcher& watcher, const timespec& start, ExistingFiles existing) : watcher_(watcher) {
    Found found;
    for_each_regular_file(watcher_.folder_,
                          [&](const std::string& name, const struct stat& info) { found.emplace_back(name, info); });
    if (existing == ExistingFiles::taken) {
        take_existing(std::move(found));
        return;
    }
    // A file stamped in the clock's last tick before watching may be new: it is not noted.
    for (const auto& [name, info] : found) {
        if (!(info.st_ctim < start)) continue;
        there_before_.emplace(name, info.st_ino);
        if (watcher_.handler_.wants(name, false)) ++watcher_.left_alone_;
    }
}

// Oldest modification first; a file modified within the settling time may
// still be written by someone: it is awaited. The notices of files that came
// meanwhile follow, and find them handed over or awaited already.
void DirWatcher::Arrivals::take_existing(Found found) {
    std::erase_if(found, [&](const auto& entry) { return !watcher_.handler_.wants(entry.first, false); });
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (!(a.second.st_mtim == b.second.st_mtim)) return a.second.st_mtim < b.second.st_mtim;
        return a.first < b.first;
    });
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto settle = std::chrono::duration_cast<std::chrono::nanoseconds>(quiet_time()).count();
    timespec settled_before{now.tv_sec - settle / 1000000000, now.tv_nsec - settle % 1000000000};
    if (settled_before.tv_nsec < 0) {
        settled_before.tv_nsec += 1000000000;
        --settled_before.tv_sec;
    }
    // A file still open for writing (a writer that pauses) is awaited.
    std::vector<std::string> paths;
    for (const auto& [name, info] : found) paths.push_back(watcher_.path_of(name));
    const std::set<FileKey> writers = open_for_writing(paths);
    for (const auto& [name, info] : found) {
        if (info.st_mtim < settled_before)
            hand_over(name, false, &info, writers);
        else
            await(name, info);
    }
}

void DirWatcher::Arrivals::on_event(uint32_t mask, const std::string& name) {
    if (mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) there_before_.erase(name);
    if (mask & IN_CREATE) return created(name, (mask & IN_ISDIR) != 0);
    if (mask & (IN_MOVED_FROM | IN_DELETE)) return forget(name);
    if (mask & IN_MOVED_TO) {
        awaited_.erase(name);
        const auto info = look(watcher_.path_of(name));
        const bool regular = info && S_ISREG(info->st_mode);
        if (regular && unchanged_since_handed_over(name, *info)) return;             // the start's scan took it already
        return hand_over(name, (mask & IN_ISDIR) != 0, regular ? &*info : nullptr);  // done, even if still open
    }
    if (mask & IN_CLOSE_WRITE) return written(name);
    if (mask & IN_ATTRIB) return touched(name);
    const auto found = awaited_.find(name);
    if (found == awaited_.end()) return;
    Awaited& entry = found->second;
    if (mask & IN_OPEN) {
        ++entry.open_count;
    } else if ((mask & IN_CLOSE_NOWRITE) && entry.open_count > 0 && --entry.open_count == 0) {
        entry.quiet = Clock::now() + quiet_time();
    }
}

void DirWatcher::Arrivals::created(const std::string& name, bool is_directory) {
    if (is_directory) return hand_over(name, true);
    const auto info = look(watcher_.path_of(name));
    if (!info) return;  // already gone
    if (S_ISREG(info->st_mode))
        await(name, *info);
    else
        hand_over(name, false);  // a link or a FIFO: nothing will ever write it whole
}

// Closed after writing: complete, even if it was handed over before (written
// again) or is being handled right now; but a FIFO written into is no arrival.
// With a settling time, it is only awaited: it may be opened and written again.
// Still open for writing elsewhere (a second writer, one that pauses), it is
// awaited: the opens seen cannot tell, since the system merges notices that
// follow each other alike.
void DirWatcher::Arrivals::written(const std::string& name) {
    awaited_.erase(name);
    const std::string path = watcher_.path_of(name);
    const auto info = look(path);
    if (!info || !S_ISREG(info->st_mode) || there_before(name, *info)) return;
    if (watcher_.settle_ > std::chrono::milliseconds(0)) return await(name, *info);
    hand_over(name, false, &*info, open_for_writing({path}));
}

// Times or permissions changed (touch, chmod): a file handed over earlier and
// still there is taken again once left alone, if it is no longer as it was.
void DirWatcher::Arrivals::touched(const std::string& name) {
    if (!handed_over_.contains(name) || awaited_.contains(name)) return;
    const auto info = look(watcher_.path_of(name));
    if (info && S_ISREG(info->st_mode) && !unchanged_since_handed_over(name, *info)) await(name, *info);
}

bool DirWatcher::Arrivals::unchanged_since_handed_over(const std::string& name, const struct stat& info) const {
    const auto handed = handed_over_.find(name);
    return handed != handed_over_.end() && handed->second == identity_of(info);
}

void DirWatcher::Arrivals::await(const std::string& name, const struct stat& info) {
    awaited_[name] = Awaited{0, Clock::now() + quiet_time(), identity_of(info)};
}

std::chrono::milliseconds DirWatcher::Arrivals::quiet_time() const {
    return watcher_.settle_ > std::chrono::milliseconds(0) ? watcher_.settle_ : kSettleTime;
}

// A regular file among `writers` (the files that a process holds open for
// writing, as far as the caller knows) is awaited instead: its writer may only
// be pausing.
void DirWatcher::Arrivals::hand_over(const std::string& name, bool is_directory, const struct stat* regular_file,
                                     const std::set<FileKey>& writers) {
    if (!watcher_.handler_.wants(name, is_directory)) return;
    if (regular_file != nullptr && writers.contains({regular_file->st_dev, regular_file->st_ino}))
        return await(name, *regular_file);
    if (regular_file != nullptr)
        handed_over_[name] = identity_of(*regular_file);
    else
        handed_over_.erase(name);
    watcher_.push(name, is_directory);
}

void DirWatcher::Arrivals::forget(const std::string& name) {
    awaited_.erase(name);
    handed_over_.erase(name);
    watcher_.withdraw(name);
}

bool DirWatcher::Arrivals::there_before(const std::string& name, const struct stat& info) const {
    const auto found = there_before_.find(name);
    return found != there_before_.end() && found->second == info.st_ino;
}

void DirWatcher::Arrivals::rescan() {
    awaited_.clear();  // their opens and closes may be among the lost notices
    for_each_regular_file(watcher_.folder_, [&](const std::string& name, const struct stat& info) {
        if (!there_before(name, info) && !unchanged_since_handed_over(name, info)) await(name, info);
    });
}

int DirWatcher::Arrivals::next_timeout() const {
    int timeout_ms = -1;
    const auto now = Clock::now();
    for (const auto& [name, entry] : awaited_) {
        if (entry.open_count > 0) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(entry.quiet - now).count();
        const int wait = static_cast<int>(std::max<long long>(0, left));
        timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
    }
    return timeout_ms;
}

void DirWatcher::Arrivals::hand_over_settled() {
    const auto now = Clock::now();
    std::vector<std::pair<std::string, struct stat>> settled;
    std::vector<std::string> paths;  // of the settled files, to find their writers at once
    for (auto it = awaited_.begin(); it != awaited_.end();) {
        Awaited& entry = it->second;
        if (entry.open_count > 0 || entry.quiet > now) {
            ++it;
            continue;
        }
        const auto info = look(watcher_.path_of(it->first));
        if (info && S_ISREG(info->st_mode) && identity_of(*info) != entry.seen) {
            entry.seen = identity_of(*info);  // still being written by someone unseen: wait on
            entry.quiet = now + quiet_time();
            ++it;
            continue;
        }
        if (info && S_ISREG(info->st_mode) && !unchanged_since_handed_over(it->first, *info)) {
            paths.push_back(watcher_.path_of(it->first));
            settled.emplace_back(it->first, *info);
        }
        it = awaited_.erase(it);
    }
    const std::set<FileKey> writers = open_for_writing(paths);
    for (const auto& [name, info] : settled) hand_over(name, false, &info, writers);
}

DirWatcher::DirWatcher(std::string folder, WatchHandler& handler, ExistingFiles existing,
                       std::chrono::milliseconds settle)
    : folder_(std::move(folder)), handler_(handler), settle_(settle) {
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
    wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_) throw WatchError(watch_failure(folder_, errno));
    try {
        arrivals_ = std::make_unique<Arrivals>(*this, start, existing);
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
    const uint64_t one = 1;
    write_all(wake_.get(), std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
}

bool DirWatcher::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return !delivery_.joinable() || delivery_done_; });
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
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
}

void DirWatcher::report(WatchReport::Kind kind, std::string detail) {
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(WatchReport{kind, std::move(detail)});
    }
    changed_.notify_all();
}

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
            arrivals.hand_over_settled();
    } catch (const std::exception& e) {
        report(WatchReport::Kind::failed, e.what());
    }
}

// False when told to stop, or when waiting failed (reported).
bool DirWatcher::wait_for_events(const Arrivals& arrivals) {
    pollfd fds[2] = {{notify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int timeout_ms = arrivals.next_timeout();
    const int path_check_ms = static_cast<int>(kPathCheckInterval.count());
    if (::poll(fds, 2, timeout_ms < 0 ? path_check_ms : std::min(timeout_ms, path_check_ms)) < 0) {
        if (errno == EINTR) return true;
        report(WatchReport::Kind::failed, std::strerror(errno));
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
            report(WatchReport::Kind::failed, got < 0 ? std::strerror(errno) : "fin inattendue des événements");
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
        arrivals.rescan();
        report(WatchReport::Kind::overflow_scanned);
        return true;
    }
    if (const auto loss = loss_of(mask)) {
        report(*loss);
        return false;
    }
    if (name != nullptr) arrivals.on_event(mask, name);
    return true;
}

// False once the folder's path leads to another folder, or nowhere (reported).
// A folder removed or moved just now has its own notice waiting already: that
// one, which says what happened, is read first.
bool DirWatcher::path_leads_here(Arrivals& arrivals) {
    struct stat info {};
    if (::stat(folder_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) return true;
    if (!read_available(arrivals)) return false;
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
        if (!look(notice.path) && errno == ENOENT) continue;  // gone before its turn: nothing to hand over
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
}

}  // namespace platform
