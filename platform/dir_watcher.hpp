// Watches one folder, or a whole tree of folders, and reports entries that are ready to read.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/arrivals.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/wakeups.hpp"

namespace platform {

class WatchHandler {
public:
    virtual ~WatchHandler() = default;
    // Called on the watcher's delivery thread, one entry at a time. `path` is the
    // folder as given, a "/" unless it already ends with one, and the entry's name.
    // It should not throw: an exception that escapes it ends watching (a `failed` report).
    virtual void on_created(const std::string& path, bool is_directory) = 0;
    // The same, with the entry's folder relative to the watched one: "" at its
    // top, else "Season 1/" (each part a folder's name as it is, "/" after each).
    // What the watcher calls; unless overridden, on_created(path, is_directory).
    virtual void on_arrived(const std::string& path, bool is_directory, const std::string& subfolder) {
        (void)subfolder;
        on_created(path, is_directory);
    }
    // Whether the entry `name` (its path relative to the watched folder: "E01.srt",
    // or "Season 1/E01.srt" in a tree) is of interest at all: one that is not is
    // never queued, counted or handed over. All are, unless overridden.
    virtual bool wants(const std::string& name, bool is_directory) const {
        (void)name;
        (void)is_directory;
        return true;
    }
    // Asked right after each call above: whether the entry just handed over,
    // though it stays as it was, is to be handed over again at the next walk of
    // TreeOptions::rescan (its handling failed for a reason outside it, such as
    // a server down). Never, unless overridden.
    virtual bool hand_over_again() { return false; }
};

// The folder cannot be watched (missing, not a folder, out of inotify watches...).
class WatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the watcher tells its owner; the owner decides what to say about it.
struct WatchReport {
    enum class Kind {
        overflow_scanned,  // notices were lost; the folder was scanned for what they announced
        folder_removed,    // the folder was deleted
        folder_moved,      // the folder was renamed or moved away: its path no longer names it
        folder_unmounted,  // the file system holding the folder was unmounted
        path_elsewhere,    // the folder's path leads elsewhere now (a parent renamed, a mount over it)
        watch_dropped,     // the system stopped watching the folder for another reason
        failed,            // the watcher itself failed; `detail` says how
        watch_limit,       // the system's watches ran out: `watched` folders are, `unwatched` are not
        remote_files,      // `detail`, a watched folder, is on `file_system`, whose other writers go unseen
    };
    Kind kind = Kind::failed;
    std::string detail;
    std::size_t watched = 0;
    std::size_t unwatched = 0;
    std::string file_system;  // "NFS", "SMB/CIFS", "9p" or "FUSE"

    // Every kind but the three that only tell: nothing new will be handed over any more.
    bool ends_watching() const {
        return kind != Kind::overflow_scanned && kind != Kind::watch_limit && kind != Kind::remote_files;
    }
};

// How far the watcher looks.
struct TreeOptions {
    // Every folder under the watched one is watched too, as they come and go
    // (symbolic links are not followed, and a folder seen twice, through a bind
    // mount, is watched once).
    bool recursive = false;
    // When not zero, the whole tree is also walked at this interval, for the
    // files that no notice announced (a network file system written from
    // another machine, a folder past the watch limit): see Arrivals::sweep.
    std::chrono::milliseconds rescan{0};
    // When not zero, the file system type (statfs's f_type) that every folder
    // is taken to be on, instead of its own: for the tests alone.
    long assumed_file_system = 0;
};

// When an entry is handed over to the handler (a regular file that a process
// still holds open for writing, as /proc shows, is never handed over: it is
// awaited like a new file until its last writer closes it):
// - a regular file, once a program that had it open for writing closes it (a
//   file is not handed over half-copied); written again later, even while it
//   is being handled, it is handed over again;
// - a regular file created without being written (a hard link), when nobody
//   has had it open for 2 seconds and its size and times have not changed
//   meanwhile;
// - an entry moved or renamed into the folder, at once;
// - a directory, a symbolic link, a FIFO or any other entry that is not a
//   regular file, at once on its creation (nothing will ever write it whole).
// Files that were there before watching began are handed over only once they
// change: written again, or touched as below; one that replaces them under
// their name is new. A file stamped
// in the file system clock's last tick before watching began counts as new.
// With ExistingFiles::taken, they are handed over instead, oldest modification
// first; one modified less than 2 seconds before is awaited like a new file.
// A regular file that was there before or was handed over and is still there
// (its handling failed, or kept it) is handed over once it changes: written again, or its
// times or permissions changed (touch, chmod) and then left alone for 2 seconds.
// It is not handed over again while it stays as it was handed over, unless
// the handler asks for it (WatchHandler::hand_over_again): then the next walk
// of TreeOptions::rescan hands it over again.
// A path already waiting for its turn is not queued a second time; one removed
// or moved away before its turn is dropped from the queue, and so is one found
// gone when its turn comes.
// With TreeOptions::recursive, every folder of the tree is watched so, with
// its own Arrivals: one found at start as the files (left alone or taken); one
// created, moved in or renamed later is watched, then scanned, and its files
// (and folders) taken as with ExistingFiles::taken, so that what was written
// there before its watch began is not missed. A folder removed, moved away or
// unmounted is let go, with what of it waits in the queue. When the system's
// watches run out, the folders left are still walked and counted, a
// watch_limit report says so once, and --rescan's walk serves them.
// A folder on a network file system (NFS, SMB/CIFS, 9p, FUSE) has one
// remote_files report, the first one found.
// Watching ends, with a report, when the folder is removed, moved, or unmounted,
// when its path leads to another folder (checked at least every second), or
// when the watcher fails.
// When notices are lost (the system's queue overflowed), the folder is scanned:
// every regular file that is not as it was at start, that is not awaited and that
// was not handed over as it is now, is awaited as if just created (handed over
// when left alone for 2 seconds, or at once when its writer closes it), and an
// overflow_scanned report is made. Other entries whose notices were lost are
// not handed over. A walk of the tree (at start, after lost notices, at each
// --rescan) opens every folder, and each opening is a notice of its own: the
// walk reads the queue as it goes, drops those and keeps the others for after
// it, so that however wide the tree, it never overflows the queue itself.
// How it tells: a reader thread follows inotify and tells Arrivals what
// happened to each entry; a delivery thread hands the queued entries over.
class DirWatcher {
public:
    static constexpr std::chrono::milliseconds kSettleTime = Arrivals::kSettleTime;

    // Starts watching at once, so that nothing created from here on is missed,
    // then looks at the files already there; nothing is delivered before
    // start(). Throws WatchError.
    // `settle`, when not zero: a file closed after writing is handed over only
    // once left alone that long (instead of at once), and the waits of 2
    // seconds above last that long instead. `quiet`: those waits when there is
    // no `settle`, 2 seconds unless the tests shorten them.
    // `taken_last`: the name of a file already there that ExistingFiles::taken hands over after the others.
    DirWatcher(std::string folder, WatchHandler& handler, ExistingFiles existing = ExistingFiles::left_alone,
               std::chrono::milliseconds settle = std::chrono::milliseconds(0),
               std::chrono::milliseconds quiet = kSettleTime, const std::string& taken_last = {},
               TreeOptions tree = {});
    // Stops, and waits for the entry being handled.
    ~DirWatcher();
    DirWatcher(const DirWatcher&) = delete;
    DirWatcher& operator=(const DirWatcher&) = delete;

    // Starts the reading and the delivery threads. Throws std::system_error
    // when a thread cannot start.
    void start();
    // Asks both threads to end. An entry being handled is handled to its end;
    // entries waiting behind it are left alone.
    void stop();
    // After stop(): whether the delivery thread is done (the handler's call in
    // progress, if any, has returned), or was never started.
    bool finished();
    void join();

    // One walk of the tree, as --rescan makes at each interval: for the
    // benchmarks, and only before start().
    void walk_before_start() { walk_tree(Clock::now(), true); }

    // The regular files that the handler wants and that were left alone because
    // they were there before watching began (none with ExistingFiles::taken).
    std::size_t left_alone() const { return left_alone_; }
    // The folders watched now (1 without TreeOptions::recursive).
    std::size_t watched();
    // The entries waiting for their turn, not counting the one being handled.
    std::size_t waiting();

    // The reports made since the last call, oldest first. Once one of them
    // ends watching, nothing more is read from the folder, but the entries
    // already queued are still delivered until stop().
    std::vector<WatchReport> take_reports();

    // A descriptor to poll, readable once a report was made or the delivery
    // thread is done: what take_reports() and finished() tell has changed.
    // Both calls make it unreadable again before they look.
    int events() const { return events_.fd(); }

private:
    struct Notice {
        std::string path;
        bool is_directory;
        std::string subfolder;
        std::string name;  // within the subfolder
    };

    // Where one folder's Arrivals put what is complete: the queue, under the folder's path.
    class FolderQueue : public ArrivalQueue {
    public:
        FolderQueue(DirWatcher& watcher, std::string relative) : watcher_(watcher), relative_(std::move(relative)) {}
        bool wants(const std::string& name, bool is_directory) const override;
        void push(const std::string& name, bool is_directory) override;
        void withdraw(const std::string& name) override;

    private:
        DirWatcher& watcher_;
        const std::string relative_;
    };

    // One folder of the tree (the watched one is "").
    struct Folder {
        std::string relative;  // "" or "Season 1/"
        int watch = -1;        // -1: not watched (the system's watches ran out)
        dev_t device = 0;
        ino_t inode = 0;
        std::unique_ptr<FolderQueue> queue;
        std::unique_ptr<Arrivals> arrivals;
    };

    // A notice read during a walk, handled after it.
    struct Deferred {
        int watch;
        uint32_t mask;
        std::string name;
        bool named;
    };

    using Clock = Arrivals::Clock;

    void read_events();
    bool wait_for_events();
    bool read_available();
    bool dispatch(int watch, uint32_t mask, const char* name);
    bool dispatch_deferred();
    void listed();
    void drain_notices();
    void dispatch_within(Folder& folder, uint32_t mask, const char* name);
    bool path_leads_here();
    void deliver();
    std::string path_of(const std::string& relative) const;
    void push(const std::string& relative, bool is_directory, const std::string& subfolder);
    void withdraw(const std::string& relative);
    void withdraw_beneath(const std::string& relative);
    void report(WatchReport::Kind kind, std::string detail = {});
    void report(WatchReport report);

    // The tree: what the reader thread alone changes, once started.
    Folder* add_folder(const std::string& relative, ExistingFiles existing, Clock::time_point now, bool unseen = false);
    void add_subfolders(const std::string& relative, ExistingFiles existing, Clock::time_point now);
    void add_tree(const std::string& relative, Clock::time_point now);
    void tell_limit();
    void look_at_file_system(const std::string& path, dev_t device);
    void drop_tree(const std::string& relative);
    bool still_there(const Folder& folder) const;
    void walk_tree(Clock::time_point now, bool sweep);
    std::vector<std::string> look_over(const std::string& relative, Clock::time_point now, bool sweep,
                                       const std::set<std::string>& again);
    void add_unknown_subfolders(const std::string& relative, const std::vector<std::string>& names,
                                Clock::time_point now, bool sweep);
    void rewatch(Folder& folder);
    int next_timeout(Clock::time_point now);
    void hand_over_settled(Clock::time_point now);

    std::string folder_;
    WatchHandler& handler_;
    const std::chrono::milliseconds settle_;
    const std::chrono::milliseconds quiet_;
    const TreeOptions tree_;
    const timespec start_{};
    FileDescriptor notify_;
    Wakeup wake_;       // the reader's: stop
    Wakeup events_;     // the owner's: see events()
    dev_t device_ = 0;  // the watched folder's
    ino_t inode_ = 0;
    std::atomic<std::size_t> left_alone_{0};

    std::map<std::string, std::unique_ptr<Folder>> folders_;  // by relative path
    std::map<int, std::string> by_watch_;
    std::set<std::pair<dev_t, ino_t>> seen_;  // the folders of the tree, by identity
    std::set<std::string> busy_;              // folders (in folders_) that may have files awaited
    std::set<dev_t> file_systems_seen_;
    std::size_t unwatched_ = 0;  // folders in folders_ that are not watched
    bool limit_told_ = false;
    bool remote_told_ = false;
    Clock::time_point next_sweep_{};
    std::deque<Deferred> deferred_;       // notices read during a walk, for after it
    std::size_t listed_since_drain_ = 0;  // folders listed since the queue of notices was last read

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Notice> queue_;
    std::unordered_set<std::string> queued_;              // the paths in queue_
    std::map<std::string, std::set<std::string>> again_;  // hand_over_again's names by subfolder, for the next walk
    std::vector<WatchReport> reports_;
    std::atomic<std::size_t> watched_{0};  // by_watch_'s size, for watched()
    bool stopping_ = false;
    std::atomic<bool> stop_asked_{false};  // stopping_, for the reader without the lock
    bool delivery_done_ = false;

    std::jthread reader_;
    std::jthread delivery_;
};

}  // namespace platform
