// Which entries of a watched folder are complete: the rules that DirWatcher
// follows (see its comment), driven by what happened to each entry.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_identity.hpp"
#include "platform/open_files.hpp"

namespace platform {

// What happened to an entry of the folder.
enum class EntryEvent {
    created,
    opened,
    closed_after_writing,
    closed_unwritten,
    moved_in,
    moved_out,
    deleted,
    attributes_changed,  // times or permissions (touch, chmod)
};

// What becomes of the regular files already in the folder when watching begins.
enum class ExistingFiles {
    left_alone,  // handed over only once written again or touched
    taken,       // handed over, the least recently modified first
};

// Where the complete entries go.
class ArrivalQueue {
public:
    virtual ~ArrivalQueue() = default;
    // Whether the entry `name` is of interest at all: one that is not is never
    // queued, counted or handed over.
    virtual bool wants(const std::string& name, bool is_directory) const = 0;
    // Complete: to be handed over (a path already waiting is not queued twice).
    virtual void push(const std::string& name, bool is_directory) = 0;
    // Removed or moved away: no longer to be handed over if still waiting.
    virtual void withdraw(const std::string& name) = 0;
};

// The state of one watched folder: which files were there before, which are
// awaited, and what has been handed over. Not thread-safe: one thread drives it.
// It looks at the entries themselves (lstat) and at their writers (/proc); the
// time is the caller's, so that the waits can be driven without sleeping.
class Arrivals {
public:
    using Clock = std::chrono::steady_clock;

    // How long a file created without being written, or touched after being
    // handed over, must be left alone before it is handed over.
    static constexpr std::chrono::milliseconds kSettleTime{2000};

    // Notes the files there before `start`, an instant of the file system's
    // clock read before watching began, or queues them (ExistingFiles::taken).
    // `settle` and `quiet`: see DirWatcher. Throws std::runtime_error when the
    // folder cannot be listed.
    // With ExistingFiles::taken, the file named `taken_last`, if there, comes after the others.
    Arrivals(std::string folder, ArrivalQueue& queue, std::chrono::milliseconds settle, const timespec& start,
             ExistingFiles existing, Clock::time_point now, std::chrono::milliseconds quiet = kSettleTime,
             const std::string& taken_last = {});

    // The regular files that the queue wants and that were left alone because
    // they were there before watching began.
    std::size_t left_alone() const { return left_alone_; }

    // What happened to the entry `name` of the folder.
    void on_event(EntryEvent event, const std::string& name, bool is_directory, Clock::time_point now);
    // Notices were lost: awaits again every regular file that was not there
    // before and is neither awaited nor handed over as it is now.
    void rescan(Clock::time_point now);
    // A walk of the folder, for what no notice told (--rescan): a regular file
    // that is not as it was at start, nor awaited, nor handed over as it is
    // now, is handed over once found the same at two walks in a row and
    // unchanged for the settling time, if any. The names of the folder's
    // subfolders (not links to them) are added to `folders`. A file named in
    // `again` (its handling failed for a reason outside it) is handed over
    // again if still as it was handed over; changed, it follows the rule above.
    // Throws std::runtime_error when the folder cannot be listed.
    void sweep(Clock::time_point now, std::vector<std::string>& folders, const std::set<std::string>& again = {});
    // Milliseconds from `now` until an awaited file may be ready; -1 when none may.
    int next_timeout(Clock::time_point now) const;
    // Hands over the awaited files that have been left alone long enough.
    void hand_over_settled(Clock::time_point now);

private:
    struct Awaited {
        int open_count = 0;       // opens seen and not yet closed
        Clock::time_point quiet;  // with no open, ready after this instant...
        FileIdentity seen;        // ...if still as it was then
    };

    using Found = std::vector<std::pair<std::string, struct stat>>;
    void take_existing(Found found, Clock::time_point now, const std::string& taken_last);
    void moved_in(const std::string& name, bool is_directory, Clock::time_point now);
    void created(const std::string& name, bool is_directory, Clock::time_point now);
    void written(const std::string& name, Clock::time_point now);
    void touched(const std::string& name, Clock::time_point now);
    bool unchanged_since_handed_over(const std::string& name, const struct stat& info) const;
    void await(const std::string& name, const struct stat& info, Clock::time_point now);
    void hand_over(const std::string& name, bool is_directory, Clock::time_point now,
                   const struct stat* regular_file = nullptr, const std::set<FileKey>& writers = {});
    std::chrono::milliseconds quiet_time() const;
    void forget(const std::string& name);
    bool there_before(const std::string& name, const struct stat& info) const;
    bool unchanged_since_start(const std::string& name, const struct stat& info) const;
    std::string path_of(const std::string& name) const;

    const std::string folder_;
    ArrivalQueue& queue_;
    const std::chrono::milliseconds settle_;
    const std::chrono::milliseconds quiet_;
    std::size_t left_alone_ = 0;
    // Regular files older than watching, as they were then, until written again,
    // handed over or their name reused.
    std::map<std::string, FileIdentity> there_before_;
    std::map<std::string, Awaited> awaited_;
    std::map<std::string, FileIdentity> handed_over_;  // regular files, as they were when handed over
    std::map<std::string, FileIdentity> swept_;        // the files the last sweep found and did not take
};

}  // namespace platform
