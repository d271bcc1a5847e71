#include "platform/dir_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// How many folders a walk lists between two readings of the queue of notices:
// each listing queues about 8 notices of our own, and the system's queue holds
// 16,384 by default (fs.inotify.max_queued_events).
constexpr std::size_t kListingsBetweenDrains = 256;

// How many notices read during a walk wait for it to end; past them, the rest
// are dropped as the system drops them when its queue overflows.
constexpr std::size_t kMostDeferred = 16384;

// A folder of the tree is never watched through a link: one put in its place meanwhile is refused.
constexpr uint32_t kSubfolderEvents = kEvents | IN_DONT_FOLLOW;

timespec coarse_now() {
    // The file system stamps changes with a coarse clock: the same clock, read before watching begins.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// The file systems that other machines may write unseen by inotify, by statfs's f_type.
const char* remote_file_system(unsigned long type) {
    switch (type) {
        case 0x6969:  // NFS
            return "NFS";
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
            return "SMB/CIFS";
        case 0x01021997:
            return "9p";
        case 0x65735546:  // sshfs, rclone, mergerfs...
            return "FUSE";
        default:
            return nullptr;
    }
}

// The names of the subfolders of a folder (links to folders are not);
// nothing when it cannot be listed (removed meanwhile).
std::vector<std::string> subfolders_of(const std::string& path) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(path.c_str()), ::closedir);
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            folder = ::fstatat(::dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISDIR(info.st_mode);
        }
        if (folder) names.emplace_back(name);
    }
    return names;
}

// A folder opened or closed unwritten: our own walks and listings do it, and it tells nothing.
bool folder_listed(uint32_t mask) { return (mask & IN_ISDIR) != 0 && (mask & (IN_OPEN | IN_CLOSE_NOWRITE)) != 0; }

// Calls `each(event)` for every notice of `buffer`, `size` bytes read from inotify, until it returns false.
template <typename Each>
bool for_each_notice(const char* buffer, ssize_t size, Each each) {
    for (ssize_t offset = 0; offset < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (!each(*event)) return false;
    }
    return true;
}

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
                       std::chrono::milliseconds settle, std::chrono::milliseconds quiet, const std::string& taken_last,
                       TreeOptions tree)
    : folder_(std::move(folder)), handler_(handler), settle_(settle), quiet_(quiet), tree_(tree), start_(coarse_now()) {
    notify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notify_) throw WatchError(watch_failure(folder_, errno));
    const int watch = ::inotify_add_watch(notify_.get(), folder_.c_str(), kEvents);
    if (watch < 0) throw WatchError(watch_failure(folder_, errno));
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0) throw WatchError(watch_failure(folder_, errno));
    device_ = info.st_dev;
    inode_ = info.st_ino;
    auto top = std::make_unique<Folder>();
    top->watch = watch;
    top->device = device_;
    top->inode = inode_;
    top->queue = std::make_unique<FolderQueue>(*this, "");
    const auto now = Clock::now();
    try {
        top->arrivals =
            std::make_unique<Arrivals>(folder_, *top->queue, settle_, start_, existing, now, quiet_, taken_last);
    } catch (const std::runtime_error& e) {
        throw WatchError("impossible de surveiller le dossier " + folder_ + " : " + e.what());
    }
    left_alone_ = top->arrivals->left_alone();
    by_watch_.emplace(watch, "");
    seen_.emplace(device_, inode_);
    busy_.insert("");
    folders_.emplace("", std::move(top));
    look_at_file_system(folder_, device_);
    if (tree_.recursive) add_subfolders("", existing, now);
    watched_ = by_watch_.size();
    next_sweep_ = now + tree_.rescan;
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
    WatchReport made;
    made.kind = kind;
    made.detail = std::move(detail);
    report(std::move(made));
}

std::size_t DirWatcher::watched() { return watched_; }

bool DirWatcher::FolderQueue::wants(const std::string& name, bool is_directory) const {
    return watcher_.handler_.wants(relative_ + name, is_directory);
}

void DirWatcher::FolderQueue::push(const std::string& name, bool is_directory) {
    watcher_.push(relative_ + name, is_directory, relative_);
}

void DirWatcher::FolderQueue::withdraw(const std::string& name) { watcher_.withdraw(relative_ + name); }

std::string DirWatcher::path_of(const std::string& relative) const {
    return relative.empty() ? folder_ : path_in(folder_, relative);
}

void DirWatcher::push(const std::string& relative, bool is_directory, const std::string& subfolder) {
    std::string path = path_of(relative);
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !queued_.insert(path).second) return;  // a path waits in the queue once
        queue_.push_back(Notice{std::move(path), is_directory, subfolder, relative.substr(subfolder.size())});
    }
    changed_.notify_all();
}

void DirWatcher::withdraw(const std::string& relative) {
    const std::string path = path_of(relative);
    std::lock_guard lock(mutex_);
    if (queued_.erase(path) == 0) return;
    queue_.erase(std::find_if(queue_.begin(), queue_.end(), [&](const Notice& n) { return n.path == path; }));
}

// Everything waiting under the folder `relative` ("Season 1/").
void DirWatcher::withdraw_beneath(const std::string& relative) {
    const std::string prefix = path_of(relative);
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Notice& n) {
        if (!n.path.starts_with(prefix)) return false;
        queued_.erase(n.path);
        return true;
    });
}

void DirWatcher::report(WatchReport report) {
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
    }
    changed_.notify_all();
    events_.signal();
}

// A folder on a file system not seen before: a network one is told, the first time.
void DirWatcher::look_at_file_system(const std::string& path, dev_t device) {
    if (remote_told_ || !file_systems_seen_.insert(device).second) return;
    struct statfs info {};
    if (tree_.assumed_file_system == 0 && ::statfs(path.c_str(), &info) != 0) return;
    const auto type =
        static_cast<unsigned long>(tree_.assumed_file_system != 0 ? tree_.assumed_file_system : info.f_type);
    const char* name = remote_file_system(type);
    if (name == nullptr) return;
    remote_told_ = true;
    WatchReport remote;
    remote.kind = WatchReport::Kind::remote_files;
    remote.detail = path;
    remote.file_system = name;
    report(std::move(remote));
}

// Watches the folder `relative` ("Season 1/") and notes or takes its files;
// nothing when it is gone, no folder (a link), or one of the tree already (a
// bind mount). Past the watch limit, it is noted all the same, unwatched.
// `unseen`: a folder found by a walk, whose files are taken as sweeps find them.
DirWatcher::Folder* DirWatcher::add_folder(const std::string& relative, ExistingFiles existing, Clock::time_point now,
                                           bool unseen) {
    if (folders_.contains(relative)) drop_tree(relative);  // what was there under that name is gone
    const std::string path = path_of(relative);
    const int watch = ::inotify_add_watch(notify_.get(), path.c_str(), kSubfolderEvents);
    if (watch < 0 && errno != ENOSPC) return nullptr;
    struct stat info {};
    const bool known = watch >= 0 && by_watch_.contains(watch);
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || known ||
        seen_.contains({info.st_dev, info.st_ino})) {
        if (watch >= 0 && !known) ::inotify_rm_watch(notify_.get(), watch);
        return nullptr;
    }
    auto folder = std::make_unique<Folder>();
    folder->relative = relative;
    folder->watch = watch;
    folder->device = info.st_dev;
    folder->inode = info.st_ino;
    folder->queue = std::make_unique<FolderQueue>(*this, relative);
    try {
        folder->arrivals = std::make_unique<Arrivals>(path, *folder->queue, settle_, unseen ? timespec{} : start_,
                                                      existing, now, quiet_);
    } catch (const std::runtime_error&) {  // removed meanwhile
        if (watch >= 0) ::inotify_rm_watch(notify_.get(), watch);
        return nullptr;
    }
    left_alone_ += folder->arrivals->left_alone();
    if (watch >= 0)
        by_watch_.emplace(watch, relative);
    else
        ++unwatched_;
    seen_.emplace(info.st_dev, info.st_ino);
    busy_.insert(relative);
    look_at_file_system(path, info.st_dev);
    Folder* added = folder.get();
    folders_.emplace(relative, std::move(folder));
    listed();
    return added;
}

// The folders under `relative`, and theirs, as add_folder does.
void DirWatcher::add_subfolders(const std::string& relative, ExistingFiles existing, Clock::time_point now) {
    std::vector<std::string> pending;
    for (const std::string& name : subfolders_of(path_of(relative))) pending.push_back(relative + name + "/");
    while (!pending.empty()) {
        const std::string next = std::move(pending.back());
        pending.pop_back();
        if (folders_.contains(next) || add_folder(next, existing, now) == nullptr) continue;
        for (const std::string& name : subfolders_of(path_of(next))) pending.push_back(next + name + "/");
    }
    tell_limit();
    watched_ = by_watch_.size();
}

// A folder created or moved in: watched first, then looked at, so that nothing written there is missed.
void DirWatcher::add_tree(const std::string& relative, Clock::time_point now) {
    if (add_folder(relative, ExistingFiles::taken, now) != nullptr) add_subfolders(relative, ExistingFiles::taken, now);
    tell_limit();
    watched_ = by_watch_.size();
}

void DirWatcher::tell_limit() {
    if (unwatched_ == 0 || limit_told_) return;
    limit_told_ = true;
    WatchReport limit;
    limit.kind = WatchReport::Kind::watch_limit;
    limit.watched = by_watch_.size();
    limit.unwatched = unwatched_;
    report(std::move(limit));
}

// The folder `relative` ("Season 1/") and those under it are let go, with what of them waits.
void DirWatcher::drop_tree(const std::string& relative) {
    for (auto it = folders_.lower_bound(relative); it != folders_.end() && it->first.starts_with(relative);) {
        const Folder& folder = *it->second;
        if (folder.watch >= 0) {
            ::inotify_rm_watch(notify_.get(), folder.watch);
            by_watch_.erase(folder.watch);
        } else {
            --unwatched_;
        }
        seen_.erase({folder.device, folder.inode});
        busy_.erase(it->first);
        it = folders_.erase(it);
    }
    withdraw_beneath(relative);
    watched_ = by_watch_.size();
}

// Whether the folder's path still leads to it.
bool DirWatcher::still_there(const Folder& folder) const {
    struct stat info {};
    return ::lstat(path_of(folder.relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_dev == folder.device && info.st_ino == folder.inode;
}

// Every folder of the tree, parents before their subfolders, new ones met on the way included:
// after lost notices (`sweep` false), each is scanned as Arrivals::rescan does and the folders
// unknown are added as if created; for --rescan, each is swept, and the folders unknown are added
// for their files to be taken as sweeps find them. Folders gone are let go; the watched one's
// failure to be listed is thrown.
void DirWatcher::walk_tree(Clock::time_point now, bool sweep) {
    std::map<std::string, std::set<std::string>> again;  // what the handler asked to have again, by folder
    if (sweep) {
        std::lock_guard lock(mutex_);
        again.swap(again_);
    }
    for (auto it = folders_.begin(); it != folders_.end();) {
        const std::string relative = it->first;
        std::vector<std::string> names = look_over(relative, now, sweep, again[relative]);
        if (tree_.recursive && folders_.contains(relative)) {
            if (!sweep) names = subfolders_of(path_of(relative));
            add_unknown_subfolders(relative, names, now, sweep);
        }
        listed();
        it = folders_.upper_bound(relative);
    }
    tell_limit();
    watched_ = by_watch_.size();
}

// One folder of walk_tree: let go when it is gone or cannot be listed, else watched again if it
// was not and scanned (or swept). What a sweep met of its subfolders' names.
std::vector<std::string> DirWatcher::look_over(const std::string& relative, Clock::time_point now, bool sweep,
                                               const std::set<std::string>& again) {
    Folder& folder = *folders_.at(relative);
    std::vector<std::string> names;
    if (!relative.empty() && !still_there(folder)) {
        drop_tree(relative);
        return names;
    }
    if (folder.watch < 0) rewatch(folder);
    try {
        if (sweep)
            folder.arrivals->sweep(now, names, again);
        else
            folder.arrivals->rescan(now);
        busy_.insert(relative);
    } catch (const std::runtime_error&) {
        if (relative.empty()) throw;
        drop_tree(relative);
    }
    return names;
}

// The subfolders of `relative` among `names` that are not known yet, added as walk_tree says.
void DirWatcher::add_unknown_subfolders(const std::string& relative, const std::vector<std::string>& names,
                                        Clock::time_point now, bool sweep) {
    for (const std::string& name : names)
        if (!folders_.contains(relative + name + "/"))
            add_folder(relative + name + "/", sweep ? ExistingFiles::left_alone : ExistingFiles::taken, now, sweep);
}

// A folder past the watch limit, tried again: the limit may have been raised, or watches freed.
void DirWatcher::rewatch(Folder& folder) {
    const int watch = ::inotify_add_watch(notify_.get(), path_of(folder.relative).c_str(), kSubfolderEvents);
    if (watch < 0 || by_watch_.contains(watch)) return;
    folder.watch = watch;
    by_watch_.emplace(watch, folder.relative);
    --unwatched_;
}

int DirWatcher::next_timeout(Clock::time_point now) {
    int timeout_ms = -1;
    for (auto it = busy_.begin(); it != busy_.end();) {
        const int wait = folders_.at(*it)->arrivals->next_timeout(now);
        if (wait < 0) {
            it = busy_.erase(it);
            continue;
        }
        timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
        ++it;
    }
    if (tree_.rescan.count() > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_sweep_ - now).count();
        const int wait = static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX));
        timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
    }
    return timeout_ms;
}

void DirWatcher::hand_over_settled(Clock::time_point now) {
    if (tree_.rescan.count() > 0 && now >= next_sweep_) {
        walk_tree(now, true);
        next_sweep_ = now + tree_.rescan;
    }
    for (const std::string& relative : busy_) folders_.at(relative)->arrivals->hand_over_settled(now);
}

void DirWatcher::read_events() {
    try {
        while (wait_for_events() && read_available() && path_leads_here()) hand_over_settled(Clock::now());
    } catch (const std::exception& e) {
        report(WatchReport::Kind::failed, e.what());
    }
}

// False when told to stop, or when waiting failed (reported).
bool DirWatcher::wait_for_events() {
    pollfd fds[2] = {{notify_.get(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    const int timeout_ms = deferred_.empty() ? next_timeout(Clock::now()) : 0;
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
bool DirWatcher::read_available() {
    if (!dispatch_deferred()) return false;  // read before these
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(notify_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;  // all read
        if (got <= 0) {
            report(WatchReport::Kind::failed, got < 0 ? system_error_text(errno) : "fin inattendue des événements");
            return false;
        }
        const bool going_on = for_each_notice(buffer, got, [this](const inotify_event& event) {
            if (stop_asked_) return false;  // a stop waits for no backlog of notices
            return folder_listed(event.mask) || dispatch(event.wd, event.mask, event.len > 0 ? event.name : nullptr);
        });
        if (!going_on || !dispatch_deferred()) return false;
    }
}

// The notices read during a walk, in their order; false once watching has ended (reported).
bool DirWatcher::dispatch_deferred() {
    while (!deferred_.empty()) {
        if (stop_asked_) return false;
        const Deferred notice = std::move(deferred_.front());
        deferred_.pop_front();
        if (!dispatch(notice.watch, notice.mask, notice.named ? notice.name.c_str() : nullptr)) return false;
    }
    return true;
}

// A folder listed (watched, walked): every kListingsBetweenDrains of them, the
// queue of notices is read, so that the walk's own notices never overflow it.
void DirWatcher::listed() {
    if (++listed_since_drain_ >= kListingsBetweenDrains) drain_notices();
}

// Reads every notice waiting without handling it: a walk is under way, so its
// own are dropped and the others kept for after it (dispatch_deferred). A
// failure to read is left for read_available to find and report.
void DirWatcher::drain_notices() {
    listed_since_drain_ = 0;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(notify_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        for_each_notice(buffer, got, [this](const inotify_event& event) {
            if (folder_listed(event.mask)) return true;
            if (deferred_.size() < kMostDeferred)
                deferred_.push_back(Deferred{event.wd, event.mask, event.len > 0 ? event.name : "", event.len > 0});
            else if ((deferred_.back().mask & IN_Q_OVERFLOW) == 0)
                deferred_.push_back(Deferred{-1, IN_Q_OVERFLOW, "", false});  // what is dropped is walked for
            return true;
        });
    }
}

// Handles one notice; false once watching has ended (reported).
bool DirWatcher::dispatch(int watch, uint32_t mask, const char* name) {
    const auto now = Clock::now();
    if (mask & IN_Q_OVERFLOW) {
        walk_tree(now, false);
        report(WatchReport::Kind::overflow_scanned);
        return true;
    }
    const auto found = by_watch_.find(watch);
    if (found == by_watch_.end()) return true;  // a folder let go already
    const std::string relative = found->second;
    if (relative.empty()) {
        if (const auto loss = loss_of(mask)) {
            report(*loss);
            return false;
        }
    } else if (mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) {
        drop_tree(relative);
        return true;
    } else if (mask & IN_MOVE_SELF) {
        return true;  // its parent's notice tells where it went
    }
    const auto event = entry_event(mask);
    if (name == nullptr || !event) return true;
    const bool is_directory = (mask & IN_ISDIR) != 0;
    if (tree_.recursive && is_directory) {
        const std::string child = relative + name + "/";
        if (*event == EntryEvent::created || *event == EntryEvent::moved_in)
            add_tree(child, now);
        else if (*event == EntryEvent::moved_out || *event == EntryEvent::deleted)
            drop_tree(child);
    }
    folders_.at(relative)->arrivals->on_event(*event, name, is_directory, now);
    busy_.insert(relative);
    return true;
}

// False once the folder's path leads to another folder, or nowhere (reported).
// A folder removed, moved or unmounted just now has its own notice, which says
// what happened: it is waited for a little, and read first.
bool DirWatcher::path_leads_here() {
    struct stat info {};
    if (::stat(folder_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) return true;
    const auto deadline = Clock::now() + kLossNoticeWait;
    for (;;) {
        if (!read_available()) return false;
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
            handler_.on_arrived(notice.path, notice.is_directory, notice.subfolder);
            if (handler_.hand_over_again() && tree_.rescan.count() > 0) {
                std::lock_guard lock(mutex_);
                again_[notice.subfolder].insert(notice.name);
            }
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
