#include "platform/arrivals.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/file_descriptor.hpp"
#include "platform/paths.hpp"
#include "platform/system_error_text.hpp"

namespace platform {

namespace {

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

// Calls `visit(name, info)` for every entry of the folder but "." and "..", as
// lstat sees it. Throws std::runtime_error when the folder cannot be listed.
template <typename Visit>
void for_each_entry(const std::string& folder_path, Visit visit) {
    const FileDescriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FileDescriptor for_listing(folder ? ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0) : -1);
    DIR* listing = for_listing ? ::fdopendir(for_listing.get()) : nullptr;
    if (listing == nullptr)
        throw std::runtime_error("lecture du dossier impossible : " + std::string(system_error_text(errno)));
    for_listing.release();  // the listing's now
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
    while (const dirent* entry = ::readdir(listing)) {
        struct stat info {};
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (::fstatat(folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) visit(std::string(name), info);
    }
}

// The same, for every regular file.
template <typename Visit>
void for_each_regular_file(const std::string& folder_path, Visit visit) {
    for_each_entry(folder_path, [&](const std::string& name, const struct stat& info) {
        if (S_ISREG(info.st_mode)) visit(name, info);
    });
}

}  // namespace

Arrivals::Arrivals(std::string folder, ArrivalQueue& queue, std::chrono::milliseconds settle, const timespec& start,
                   ExistingFiles existing, Clock::time_point now, std::chrono::milliseconds quiet,
                   const std::string& taken_last)
    : folder_(std::move(folder)), queue_(queue), settle_(settle), quiet_(quiet) {
    Found found;
    for_each_regular_file(folder_,
                          [&](const std::string& name, const struct stat& info) { found.emplace_back(name, info); });
    if (existing == ExistingFiles::taken) {
        take_existing(std::move(found), now, taken_last);
        return;
    }
    // A file stamped in the clock's last tick before watching may be new: it is not noted.
    for (const auto& [name, info] : found) {
        if (!(info.st_ctim < start)) continue;
        there_before_.emplace(name, identity_of(info));
        if (queue_.wants(name, false)) ++left_alone_;
    }
}

// Oldest modification first, but `taken_last` after all; a file modified within the settling time may
// still be written by someone: it is awaited. The notices of files that came
// meanwhile follow, and find them handed over or awaited already.
void Arrivals::take_existing(Found found, Clock::time_point now, const std::string& taken_last) {
    std::erase_if(found, [&](const auto& entry) { return !queue_.wants(entry.first, false); });
    std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
        if ((a.first == taken_last) != (b.first == taken_last)) return b.first == taken_last;
        if (!(a.second.st_mtim == b.second.st_mtim)) return a.second.st_mtim < b.second.st_mtim;
        return a.first < b.first;
    });
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const auto settle = std::chrono::duration_cast<std::chrono::nanoseconds>(quiet_time()).count();
    timespec settled_before{wall.tv_sec - settle / 1000000000, wall.tv_nsec - settle % 1000000000};
    if (settled_before.tv_nsec < 0) {
        settled_before.tv_nsec += 1000000000;
        --settled_before.tv_sec;
    }
    // A file still open for writing (a writer that pauses) is awaited.
    std::vector<std::string> paths;
    for (const auto& [name, info] : found) paths.push_back(path_of(name));
    const std::set<FileKey> writers = open_for_writing(paths);
    for (const auto& [name, info] : found) {
        if (info.st_mtim < settled_before)
            hand_over(name, false, now, &info, writers);
        else
            await(name, info, now);
    }
}

void Arrivals::on_event(EntryEvent event, const std::string& name, bool is_directory, Clock::time_point now) {
    switch (event) {
        case EntryEvent::created:
            there_before_.erase(name);
            return created(name, is_directory, now);
        case EntryEvent::moved_out:
        case EntryEvent::deleted:
            there_before_.erase(name);
            return forget(name);
        case EntryEvent::moved_in:
            there_before_.erase(name);
            return moved_in(name, is_directory, now);
        case EntryEvent::closed_after_writing:
            there_before_.erase(name);  // written again: as good as new
            return written(name, now);
        case EntryEvent::attributes_changed:
            return touched(name, now);
        case EntryEvent::opened:
        case EntryEvent::closed_unwritten:
            break;
    }
    const auto found = awaited_.find(name);
    if (found == awaited_.end()) return;
    Awaited& entry = found->second;
    if (event == EntryEvent::opened) {
        ++entry.open_count;
    } else if (entry.open_count > 0 && --entry.open_count == 0) {
        entry.quiet = now + quiet_time();
    }
}

// Done, even if still open.
void Arrivals::moved_in(const std::string& name, bool is_directory, Clock::time_point now) {
    awaited_.erase(name);
    const auto info = look(path_of(name));
    const bool regular = info && S_ISREG(info->st_mode);
    if (regular && unchanged_since_handed_over(name, *info)) return;  // the start's scan took it already
    hand_over(name, is_directory, now, regular ? &*info : nullptr);
}

void Arrivals::created(const std::string& name, bool is_directory, Clock::time_point now) {
    if (is_directory) return hand_over(name, true, now);
    const auto info = look(path_of(name));
    if (!info) return;  // already gone
    if (S_ISREG(info->st_mode))
        await(name, *info, now);
    else
        hand_over(name, false, now);  // a link or a FIFO: nothing will ever write it whole
}

// Closed after writing: complete, even if it was there before or handed over
// before (written again) or is being handled right now; but a FIFO written into
// is no arrival.
// With a settling time, it is only awaited: it may be opened and written again.
// Still open for writing elsewhere (a second writer, one that pauses), it is
// awaited: the opens seen cannot tell, since the system merges notices that
// follow each other alike.
void Arrivals::written(const std::string& name, Clock::time_point now) {
    awaited_.erase(name);
    const std::string path = path_of(name);
    const auto info = look(path);
    if (!info || !S_ISREG(info->st_mode)) return;
    if (settle_ > std::chrono::milliseconds(0)) return await(name, *info, now);
    hand_over(name, false, now, &*info, open_for_writing({path}));
}

// Times or permissions changed (touch, chmod): a file there before watching, or
// handed over earlier, and still there is taken once left alone, if it is no
// longer as it was then; so a touch takes a file that waited at start, as it
// takes a failed one again.
void Arrivals::touched(const std::string& name, Clock::time_point now) {
    if (awaited_.contains(name)) return;
    const auto info = look(path_of(name));
    if (!info || !S_ISREG(info->st_mode)) return;
    if (there_before(name, *info)) {
        if (!unchanged_since_start(name, *info)) await(name, *info, now);
        return;
    }
    if (handed_over_.contains(name) && !unchanged_since_handed_over(name, *info)) await(name, *info, now);
}

bool Arrivals::unchanged_since_handed_over(const std::string& name, const struct stat& info) const {
    const auto handed = handed_over_.find(name);
    return handed != handed_over_.end() && handed->second == identity_of(info);
}

void Arrivals::await(const std::string& name, const struct stat& info, Clock::time_point now) {
    awaited_[name] = Awaited{0, now + quiet_time(), identity_of(info)};
}

std::chrono::milliseconds Arrivals::quiet_time() const {
    return settle_ > std::chrono::milliseconds(0) ? settle_ : quiet_;
}

// A regular file among `writers` (the files that a process holds open for
// writing, as far as the caller knows) is awaited instead: its writer may only
// be pausing.
void Arrivals::hand_over(const std::string& name, bool is_directory, Clock::time_point now,
                         const struct stat* regular_file, const std::set<FileKey>& writers) {
    if (!queue_.wants(name, is_directory)) return;
    if (regular_file != nullptr && writers.contains({regular_file->st_dev, regular_file->st_ino}))
        return await(name, *regular_file, now);
    there_before_.erase(name);
    if (regular_file != nullptr)
        handed_over_[name] = identity_of(*regular_file);
    else
        handed_over_.erase(name);
    queue_.push(name, is_directory);
}

void Arrivals::forget(const std::string& name) {
    awaited_.erase(name);
    handed_over_.erase(name);
    queue_.withdraw(name);
}

bool Arrivals::there_before(const std::string& name, const struct stat& info) const {
    const auto found = there_before_.find(name);
    return found != there_before_.end() && found->second.device == info.st_dev && found->second.inode == info.st_ino;
}

bool Arrivals::unchanged_since_start(const std::string& name, const struct stat& info) const {
    const auto found = there_before_.find(name);
    return found != there_before_.end() && found->second == identity_of(info);
}

std::string Arrivals::path_of(const std::string& name) const { return path_in(folder_, name); }

void Arrivals::rescan(Clock::time_point now) {
    awaited_.clear();  // their opens and closes may be among the lost notices
    for_each_regular_file(folder_, [&](const std::string& name, const struct stat& info) {
        if (!unchanged_since_start(name, info) && !unchanged_since_handed_over(name, info)) await(name, info, now);
    });
}

void Arrivals::sweep(Clock::time_point now, std::vector<std::string>& folders, const std::set<std::string>& again) {
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const auto settle_s = std::chrono::duration_cast<std::chrono::seconds>(settle_).count();
    std::map<std::string, FileIdentity> swept;
    Found settled;
    std::vector<std::string> paths;
    for_each_entry(folder_, [&](const std::string& name, const struct stat& info) {
        if (S_ISDIR(info.st_mode)) folders.push_back(name);
        if (again.contains(name) && S_ISREG(info.st_mode) && !awaited_.contains(name) &&
            unchanged_since_handed_over(name, info)) {
            settled.emplace_back(name, info);
            paths.push_back(path_of(name));
            return;
        }
        if (!S_ISREG(info.st_mode) || awaited_.contains(name) || unchanged_since_start(name, info) ||
            unchanged_since_handed_over(name, info) || !queue_.wants(name, false))
            return;
        const FileIdentity seen = identity_of(info);
        const auto before = swept_.find(name);
        const bool left_alone = std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec) + settle_s <= wall.tv_sec;
        if (before != swept_.end() && before->second == seen && left_alone) {
            settled.emplace_back(name, info);
            paths.push_back(path_of(name));
        } else {
            swept.emplace(name, seen);
        }
    });
    swept_ = std::move(swept);  // what is gone is forgotten
    const std::set<FileKey> writers = open_for_writing(paths);
    for (const auto& [name, info] : settled) hand_over(name, false, now, &info, writers);
}

int Arrivals::next_timeout(Clock::time_point now) const {
    int timeout_ms = -1;
    for (const auto& [name, entry] : awaited_) {
        if (entry.open_count > 0) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(entry.quiet - now).count();
        const int wait = static_cast<int>(std::max<long long>(0, left));
        timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
    }
    return timeout_ms;
}

void Arrivals::hand_over_settled(Clock::time_point now) {
    std::vector<std::pair<std::string, struct stat>> settled;
    std::vector<std::string> paths;  // of the settled files, to find their writers at once
    for (auto it = awaited_.begin(); it != awaited_.end();) {
        Awaited& entry = it->second;
        if (entry.open_count > 0 || entry.quiet > now) {
            ++it;
            continue;
        }
        const auto info = look(path_of(it->first));
        if (info && S_ISREG(info->st_mode) && identity_of(*info) != entry.seen) {
            entry.seen = identity_of(*info);  // still being written by someone unseen: wait on
            entry.quiet = now + quiet_time();
            ++it;
            continue;
        }
        if (info && S_ISREG(info->st_mode) && !unchanged_since_handed_over(it->first, *info)) {
            paths.push_back(path_of(it->first));
            settled.emplace_back(it->first, *info);
        }
        it = awaited_.erase(it);
    }
    const std::set<FileKey> writers = open_for_writing(paths);
    for (const auto& [name, info] : settled) hand_over(name, false, now, &info, writers);
}

}  // namespace platform
