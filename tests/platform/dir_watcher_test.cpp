// The watcher's rules for handing entries over, on a real folder.
#include "platform/dir_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>

#include "tests/support/files.hpp"
#include "tests/support/mount.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::write_file;

constexpr auto kPatience = 10s;
// A quiet time shorter than the program's, for the tests that wait for one.
constexpr auto kQuiet = 300ms;

// Records what is handed over; can hold the delivery thread inside a call, as a long job does.
class Recorder : public WatchHandler {
public:
    void on_created(const std::string& path, bool is_directory) override {
        std::unique_lock lock(mutex_);
        calls_.push_back(std::filesystem::path(path).filename().string() + (is_directory ? "/" : ""));
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }

    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Waits until `count` calls have been made, and returns them.
    std::vector<std::string> calls(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return calls_.size() >= count; });
        return calls_;
    }
    // Waits until `name` has been handed over, and returns the calls.
    std::vector<std::string> calls_up_to(const std::string& name) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return std::ranges::find(calls_, name) != calls_.end(); });
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    bool holding_ = false;
};

class WatcherRules : public testing::Test {
protected:
    std::string in(const std::string& name) const { return folder / name; }
    // Ends the test with a file that is handed over at once, so that every
    // entry handed over before it has been seen too.
    std::vector<std::string> calls_up_to_the_last(std::size_t count) {
        write_file(in("last"), "");
        return recorder.calls(count);
    }

    test_support::TempDir folder;
    Recorder recorder;
};

TEST_F(WatcherRules, AFileWrittenAgainWhileHandledComesAgainOnceAndAFileRemovedBeforeItsTurnNever) {
    DirWatcher watcher(folder.path().string(), recorder, ExistingFiles::left_alone, 0ms, kQuiet);
    watcher.start();
    recorder.hold();
    write_file(in("a.srt"), "1");
    ASSERT_EQ(recorder.calls(1), std::vector<std::string>{"a.srt"});
    write_file(in("a.srt"), "2");  // in place, while a.srt is handled
    write_file(in("b.srt"), "1");
    write_file(in("a.srt"), "3");  // a.srt already waits: not queued twice
    write_file(in("gone.srt"), "1");
    std::filesystem::remove(in("gone.srt"));
    write_file(in("c.srt"), "1");
    std::filesystem::rename(in("c.srt"), in("d.srt"));  // c.srt moved away before its turn; d.srt moved in
    // Every notice read before the queue moves on: the queue holds a.srt, b.srt, d.srt
    // and e.srt only once the last is read (never four before).
    write_file(in("e.srt"), "1");
    for (int i = 0; i < 10000 && watcher.waiting() != 4; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(watcher.waiting(), 4u);
    recorder.release();
    // a.srt may come again after the others: when its third writing was under way as the
    // second ended, it is awaited until closed.
    const std::vector<std::string> expected = {"a.srt", "a.srt", "b.srt", "d.srt", "e.srt", "last"};
    std::vector<std::string> calls = recorder.calls(expected.size() - 1);
    ASSERT_EQ(calls.front(), "a.srt");
    calls = calls_up_to_the_last(expected.size());
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, expected);
}

// Read, a file there before stays; written again, opened for writing, touched
// or chmod-ed, it is taken, as a failed file is; one that replaces it is new.
TEST_F(WatcherRules, FilesThereBeforeAreLeftAloneUntilWrittenAgainOrTouched) {
    test_support::TempDir elsewhere;
    const std::vector<std::string> before = {"read.srt",  "rewritten.srt",    "reopened.srt", "touched.srt",
                                             "chmod.srt", "renamed_over.srt", "recreated.srt"};
    for (const std::string& name : before) write_file(in(name), "1");
    for (const std::string& name : before) test_support::wait_until_older_than_the_clock(in(name));
    DirWatcher watcher(folder.path().string(), recorder, ExistingFiles::left_alone, 0ms, kQuiet);
    watcher.start();
    test_support::read_file(in("read.srt"));
    write_file(in("rewritten.srt"), "2");
    ::close(::open(in("reopened.srt").c_str(), O_WRONLY | O_CLOEXEC));
    ::utimensat(AT_FDCWD, in("touched.srt").c_str(), nullptr, 0);
    ::chmod(in("chmod.srt").c_str(), 0600);
    write_file(elsewhere / "new.srt", "2");
    std::filesystem::rename(elsewhere / "new.srt", in("renamed_over.srt"));
    std::filesystem::remove(in("recreated.srt"));
    write_file(in("recreated.srt"), "2");
    ::mkfifo(in("fifo").c_str(), 0600);
    std::filesystem::create_directory(in("dir"));
    std::vector<std::string> expected = {
        "rewritten.srt", "reopened.srt", "touched.srt", "chmod.srt", "renamed_over.srt",
        "recreated.srt", "fifo",         "dir/",        "last"};
    std::vector<std::string> calls = calls_up_to_the_last(expected.size());
    std::ranges::sort(calls);
    std::ranges::sort(expected);
    EXPECT_EQ(calls, expected);
}

TEST_F(WatcherRules, AFolderTakenAwayIsReportedAndStopsTheReading) {
    using Kind = WatchReport::Kind;
    test_support::TempDir elsewhere;
    const std::string parent = folder / "parent";
    std::optional<test_support::TmpfsMount> mount;  // the folder's own file system, for the unmount
    const std::vector<std::pair<Kind, std::function<void(const std::string&)>>> cases = {
        {Kind::folder_removed, [](const std::string& path) { std::filesystem::remove_all(path); }},
        {Kind::folder_moved, [&](const std::string& path) { std::filesystem::rename(path, elsewhere / "moved"); }},
        {Kind::path_elsewhere,
         [&](const std::string& path) {
             std::filesystem::rename(parent, elsewhere / "parent");
             std::filesystem::create_directories(path);  // same path, another folder
         }},
        // The path leads to the folder underneath at once, before the unmount's notice is queued.
        {Kind::folder_unmounted, [&](const std::string&) { ASSERT_TRUE(mount->unmount()); }},
    };
    for (const auto& [kind, take_away] : cases) {
        const std::string path = parent + "/watched";
        std::filesystem::create_directories(path);
        if (kind == Kind::folder_unmounted && !mount.emplace(path, 1 << 20).mounted()) {
            std::cout << "unmount not tried: " << mount->why_not() << "\n";  // not root
            continue;
        }
        DirWatcher watcher(path, recorder);
        watcher.start();
        take_away(path);
        SCOPED_TRACE(static_cast<int>(kind));
        // Its descriptor tells of the report, and then of the end of the delivery.
        ASSERT_TRUE(wait_readable({watcher.events()}, kPatience));
        const std::vector<WatchReport> reports = watcher.take_reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, kind);
        EXPECT_TRUE(reports[0].ends_watching());
        EXPECT_FALSE(watcher.finished());
        EXPECT_FALSE(wait_readable({watcher.events()}, 0ms));
        watcher.stop();
        ASSERT_TRUE(wait_readable({watcher.events()}, kPatience));
        EXPECT_TRUE(watcher.finished());
    }
}

// Wants the ".srt" files only, as the program's handler does.
class SrtRecorder : public Recorder {
public:
    bool wants(const std::string& name, bool is_directory) const override {
        return !is_directory && name.ends_with(".srt");
    }
};

void set_modified(const std::string& path, std::chrono::seconds ago) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {now, {now.tv_sec - ago.count(), now.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(WatcherRules, FilesThereBeforeAreCountedOrTakenOldestFirst) {
    SrtRecorder srt_only;
    for (const auto& [name, minutes] :
         std::vector<std::pair<std::string, int>>{{"b.srt", 2}, {"a.srt", 1}, {"c.srt", 3}}) {
        write_file(in(name), "1");
        set_modified(in(name), std::chrono::minutes(minutes));
    }
    write_file(in("notes.txt"), "1");
    test_support::wait_until_older_than_the_clock(in("notes.txt"));  // the last written
    {
        DirWatcher left(folder.path().string(), srt_only);
        EXPECT_EQ(left.left_alone(), 3u);
    }
    write_file(in("recent.srt"), "1");  // awaited: handed over once left alone for 2 s
    DirWatcher watcher(folder.path().string(), srt_only, ExistingFiles::taken);
    EXPECT_EQ(watcher.left_alone(), 0u);
    EXPECT_EQ(watcher.waiting(), 3u);  // queued before start
    watcher.start();
    EXPECT_EQ(srt_only.calls(4), (std::vector<std::string>{"c.srt", "b.srt", "a.srt", "recent.srt"}));
    write_file(in("last.srt"), "");
    EXPECT_EQ(srt_only.calls(5), (std::vector<std::string>{"c.srt", "b.srt", "a.srt", "recent.srt", "last.srt"}));
}

// Files written, and files moved in with an old time, while the watcher starts:
// each is handed over once, whether the scan, a notice, or both saw it.
TEST_F(WatcherRules, ExistingFilesAreTakenOnceWhileOthersArrive) {
    test_support::TempDir elsewhere;
    std::vector<std::string> names;
    std::atomic<int> written_count{0};
    std::atomic<bool> watching{false};
    std::thread writer([&] {  // until 50 files after the watcher is made
        for (int i = 0, after = 0; i < 20000 && after < 50; ++i, after += watching ? 1 : 0) {
            const std::string written = "w" + std::to_string(i);
            const std::string moved = "m" + std::to_string(i);
            write_file(in(written), "1");
            write_file(elsewhere / moved, "1");
            set_modified(elsewhere / moved, std::chrono::minutes(1));
            std::filesystem::rename(elsewhere / moved, in(moved));
            names.push_back(written);
            names.push_back(moved);
            ++written_count;
        }
    });
    for (int i = 0; i < 5000 && written_count < 200; ++i) std::this_thread::sleep_for(1ms);
    DirWatcher watcher(folder.path().string(), recorder, ExistingFiles::taken, 0ms, kQuiet);
    watching = true;
    writer.join();
    watcher.start();
    recorder.calls(names.size());
    // A second hand-over, after a quiet time, would come before that of a file
    // linked in now, which nobody writes and which is taken once as quiet.
    write_file(elsewhere / "zz-linked", "1");
    std::filesystem::create_hard_link(elsewhere / "zz-linked", in("zz-linked"));
    recorder.calls_up_to("zz-linked");
    std::vector<std::string> calls = calls_up_to_the_last(names.size() + 2);
    ASSERT_EQ(calls.back(), "last");
    calls.pop_back();
    ASSERT_EQ(calls.back(), "zz-linked");
    calls.pop_back();
    std::sort(calls.begin(), calls.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(calls, names);
}

// A file handed over and still there (its handling failed) comes again once
// its times or permissions change and it is left alone; so does a file there
// before watching.
TEST_F(WatcherRules, AFileHandedOverAndStillThereComesAgainWhenTouched) {
    write_file(in("old.srt"), "1");
    test_support::wait_until_older_than_the_clock(in("old.srt"));
    DirWatcher watcher(folder.path().string(), recorder, ExistingFiles::left_alone, 0ms, kQuiet);
    watcher.start();
    write_file(in("a.srt"), "1");
    write_file(in("b.srt"), "1");
    ASSERT_EQ(recorder.calls(2), (std::vector<std::string>{"a.srt", "b.srt"}));
    ::utimensat(AT_FDCWD, in("old.srt").c_str(), nullptr, 0);
    ::utimensat(AT_FDCWD, in("a.srt").c_str(), nullptr, 0);
    ::chmod(in("b.srt").c_str(), 0600);
    ASSERT_EQ(recorder.calls(5).size(), 5u);  // the three, at the end of the same quiet time
    const std::vector<std::string> expected = {"a.srt", "b.srt", "a.srt", "b.srt", "old.srt", "last"};
    EXPECT_EQ(calls_up_to_the_last(expected.size()), expected);
}

}  // namespace
}  // namespace platform
