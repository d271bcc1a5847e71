// The watcher's rules for handing entries over, on a real folder.
#include "platform/dir_watcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "tests/support/files.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::write_file;

constexpr auto kPatience = 10s;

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
    DirWatcher watcher(folder.path().string(), recorder);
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
    std::this_thread::sleep_for(200ms);                 // every notice read before the queue moves on
    recorder.release();
    const std::vector<std::string> expected = {"a.srt", "a.srt", "b.srt", "d.srt", "last"};
    EXPECT_EQ(calls_up_to_the_last(expected.size()), expected);
}

TEST_F(WatcherRules, FilesThereBeforeAreLeftAloneEvenWrittenAgainButNotWhatReplacesThem) {
    test_support::TempDir elsewhere;
    for (const std::string name : {"read.srt", "rewritten.srt", "renamed_over.srt", "recreated.srt"})
        write_file(in(name), "1");
    std::this_thread::sleep_for(50ms);  // older than watching, whatever the clock's granularity
    DirWatcher watcher(folder.path().string(), recorder);
    watcher.start();
    test_support::read_file(in("read.srt"));
    ::chmod(in("read.srt").c_str(), 0600);
    write_file(in("rewritten.srt"), "2");
    write_file(elsewhere / "new.srt", "2");
    std::filesystem::rename(elsewhere / "new.srt", in("renamed_over.srt"));
    std::filesystem::remove(in("recreated.srt"));
    write_file(in("recreated.srt"), "2");
    ::mkfifo(in("fifo").c_str(), 0600);
    std::filesystem::create_directory(in("dir"));
    const std::vector<std::string> expected = {"renamed_over.srt", "recreated.srt", "fifo", "dir/", "last"};
    EXPECT_EQ(calls_up_to_the_last(expected.size()), expected);
}

TEST_F(WatcherRules, AFolderTakenAwayIsReportedAndStopsTheReading) {
    using Kind = WatchReport::Kind;
    test_support::TempDir elsewhere;
    const std::string parent = folder / "parent";
    const std::vector<std::pair<Kind, std::function<void(const std::string&)>>> cases = {
        {Kind::folder_removed, [](const std::string& path) { std::filesystem::remove_all(path); }},
        {Kind::folder_moved, [&](const std::string& path) { std::filesystem::rename(path, elsewhere / "moved"); }},
        {Kind::path_elsewhere,
         [&](const std::string& path) {
             std::filesystem::rename(parent, elsewhere / "parent");
             std::filesystem::create_directories(path);  // same path, another folder
         }},
    };
    for (const auto& [kind, take_away] : cases) {
        const std::string path = parent + "/watched";
        std::filesystem::create_directories(path);
        DirWatcher watcher(path, recorder);
        watcher.start();
        take_away(path);
        std::vector<WatchReport> reports;
        for (int i = 0; i < 1000 && reports.empty(); ++i) {
            reports = watcher.take_reports();
            std::this_thread::sleep_for(10ms);
        }
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, kind);
        EXPECT_TRUE(reports[0].ends_watching());
        watcher.stop();
        EXPECT_TRUE(watcher.wait_for(kPatience));
    }
}

}  // namespace
}  // namespace platform
