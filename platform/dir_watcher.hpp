// Watches one folder (not its subfolders) and reports entries that are ready to read.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace platform {

class WatchHandler {
public:
    virtual ~WatchHandler() = default;
    // Called on the watcher's delivery thread, one entry at a time. `path` is the
    // folder as given, a "/" unless it already ends with one, and the entry's name.
    virtual void on_created(const std::string& path, bool is_directory) = 0;
};

// The folder cannot be watched (missing, not a folder, out of inotify watches...).
class WatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// When an entry counts as ready:
// - a file created in the folder, once the program that created it closes it
//   after writing (a file is not handed over half-copied);
// - an entry moved or renamed into the folder, at once;
// - a directory, at once;
// - anything else created there (a hard link, a symbolic link, a FIFO), when
//   nobody has opened it for 2 seconds after its creation.
// Entries that were there before watching began are never reported.
class DirWatcher {
public:
    static constexpr std::chrono::milliseconds kSettleTime{2000};

    // Starts watching at once, so that nothing created from here on is missed;
    // nothing is delivered before start(). Throws WatchError.
    DirWatcher(std::string folder, WatchHandler& handler);
    ~DirWatcher();
    DirWatcher(const DirWatcher&) = delete;
    DirWatcher& operator=(const DirWatcher&) = delete;

    void start();
    // Asks both threads to end. An entry being handled is handled to its end;
    // entries waiting behind it are left alone.
    void stop();
    // Waits up to `timeout` for both threads to end; true once they have.
    bool wait_for(std::chrono::milliseconds timeout);
    void join();

private:
    struct Notice {
        std::string path;
        bool is_directory;
    };

    void read_events();
    void deliver();
    void push(std::string name, bool is_directory);

    std::string folder_;
    WatchHandler& handler_;
    int inotify_fd_ = -1;
    int wake_fd_ = -1;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Notice> queue_;
    bool stopping_ = false;
    bool delivery_done_ = false;

    std::thread reader_;
    std::thread delivery_;
};

}  // namespace platform
