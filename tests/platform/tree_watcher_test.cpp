// The watcher over a tree of folders (TreeOptions::recursive), on real folders.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/dir_watcher.hpp"
#include "tests/support/files.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_support::write_file;

constexpr auto kPatience = 10s;

// Records each entry as "subfolder|path relative to the top".
class TreeRecorder : public WatchHandler {
public:
    explicit TreeRecorder(std::string top) : top_(std::move(top) + "/") {}
    void on_created(const std::string&, bool) override { ADD_FAILURE() << "on_arrived is what the watcher calls"; }
    void on_arrived(const std::string& path, bool, const std::string& subfolder) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(subfolder + "|" + (path.starts_with(top_) ? path.substr(top_.size()) : path));
        changed_.notify_all();
    }
    bool wants(const std::string& name, bool is_directory) const override {
        return !is_directory && name.ends_with(".srt");
    }
    // Waits until `call` has been made; returns every call so far.
    std::vector<std::string> calls_up_to(const std::string& call) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return std::ranges::find(calls_, call) != calls_.end(); });
        return calls_;
    }

private:
    const std::string top_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class TreeWatcher : public testing::Test {
protected:
    std::string in(const std::string& name) const { return top / name; }
    std::unique_ptr<DirWatcher> watch(ExistingFiles existing = ExistingFiles::left_alone) {
        auto watcher = std::make_unique<DirWatcher>(top.path().string(), recorder, existing, 0ms, 300ms, std::string(),
                                                    TreeOptions{.recursive = true});
        watcher->start();
        return watcher;
    }
    test_support::TempDir top;
    test_support::TempDir elsewhere;
    TreeRecorder recorder{top.path().string()};
};

TEST_F(TreeWatcher, FoldersComeAndGoAndEachEntryKnowsItsSubfolder) {
    fs::create_directories(in("a/b"));
    const auto watcher = watch();
    EXPECT_EQ(watcher->watched(), 3u);
    write_file(in("a/b/x.srt"), "1");
    write_file(in("top.srt"), "1");
    EXPECT_EQ(recorder.calls_up_to("|top.srt").size(), 2u);
    EXPECT_EQ(recorder.calls_up_to("a/b/|a/b/x.srt").size(), 2u);

    // Made at once, parents and all, with a file before any watch of theirs can exist.
    fs::create_directories(in("c/d/e"));
    write_file(in("c/d/e/y.srt"), "1");
    EXPECT_EQ(recorder.calls_up_to("c/d/e/|c/d/e/y.srt").size(), 3u);
    EXPECT_EQ(watcher->watched(), 6u);

    fs::remove_all(in("c"));
    EXPECT_TRUE(eventually([&] { return watcher->watched() == 3; })) << watcher->watched();
    // Moved out of the tree: let go, and what is written there then is not seen.
    fs::rename(in("a"), elsewhere / "a");
    EXPECT_TRUE(eventually([&] { return watcher->watched() == 1; })) << watcher->watched();
    write_file(elsewhere / "a/b/z.srt", "1");
    write_file(in("last.srt"), "1");
    const auto calls = recorder.calls_up_to("|last.srt");
    EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& c) { return c.find("z.srt") != c.npos; }), 0);
    EXPECT_TRUE(watcher->take_reports().empty());
}

TEST_F(TreeWatcher, ExistingTakesTheWholeTreeAndLinksToFoldersAreNotFollowed) {
    fs::create_directories(in("a/b"));
    fs::create_directories(elsewhere / "e");
    write_file(in("a/b/x.srt"), "1");
    write_file(elsewhere / "e/out.srt", "1");
    fs::create_directory_symlink(elsewhere / "e", in("link"));
    fs::create_directory_symlink(top.path(), in("a/loop"));
    const auto watcher = watch(ExistingFiles::taken);
    EXPECT_EQ(watcher->watched(), 3u);
    write_file(in("last.srt"), "1");
    recorder.calls_up_to("|last.srt");
    auto calls = recorder.calls_up_to("a/b/|a/b/x.srt");  // a file this recent is taken once left alone
    std::ranges::sort(calls);
    EXPECT_EQ(calls, (std::vector<std::string>{"a/b/|a/b/x.srt", "|last.srt"}));
}

// A bind mount of the top inside itself: every folder is watched once, the loop not walked.
TEST_F(TreeWatcher, ALoopThroughABindMountIsWalkedOnce) {
    fs::create_directories(in("a/loop"));
    if (::mount(top.path().c_str(), in("a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    {
        const auto watcher = watch();
        EXPECT_EQ(watcher->watched(), 2u);  // the top and a/
        write_file(in("a/x.srt"), "1");
        EXPECT_EQ(recorder.calls_up_to("a/|a/x.srt").size(), 1u);
    }
    ::umount2(in("a/loop").c_str(), MNT_DETACH);
}

// The system's queue of notices (fs.inotify.max_queued_events), 16,384 unless raised.
std::size_t queue_of_notices() {
    std::ifstream setting("/proc/sys/fs/inotify/max_queued_events");
    std::size_t size = 16384;
    setting >> size;
    return size;
}

// Each folder listed queues notices of our own (8 at start, 4 at a walk): a tree of
// a quarter as many folders as the queue holds overflowed it at start and at every
// walk, and each overflow's walk overflowed it again, forever. Notices lost to
// others' doing give one walk and one report.
TEST_F(TreeWatcher, AWalkOfATreeWiderThanTheQueueOfNoticesNeverOverflowsIt) {
    const std::size_t queue = queue_of_notices();
    if (queue > 200000) GTEST_SKIP() << "a queue of " << queue << " notices would need a tree too wide for a test";
    const std::size_t folders = queue / 4;
    for (std::size_t i = 0; i < folders; ++i) fs::create_directory(in("f" + std::to_string(i)));
    write_file(in("a.txt"), "");
    write_file(in("b.txt"), "");
    DirWatcher watcher(top.path().string(), recorder, ExistingFiles::left_alone, 0ms, 300ms, std::string(),
                       TreeOptions{.recursive = true});
    if (watcher.watched() != folders + 1) GTEST_SKIP() << "the system's watches ran out: " << watcher.watched();
    watcher.walk_before_start();  // --rescan's
    // More notices than the queue holds, none alike the one before (the system merges those).
    for (std::size_t i = 0; i < queue + 100; ++i)
        ASSERT_EQ(::chmod(in(i % 2 == 0 ? "a.txt" : "b.txt").c_str(), (i / 2) % 2 == 0 ? 0600 : 0644), 0);
    watcher.start();

    const std::string last = "f" + std::to_string(folders - 1) + "/";
    write_file(in(last + "new.srt"), "1");
    recorder.calls_up_to(last + "|" + last + "new.srt");
    std::vector<WatchReport::Kind> reports;
    const auto take = [&] {
        for (const WatchReport& report : watcher.take_reports()) reports.push_back(report.kind);
        return !reports.empty();
    };
    EXPECT_TRUE(eventually(take));
    write_file(in("top.srt"), "1");
    EXPECT_EQ(recorder.calls_up_to("|top.srt").size(), 2u);
    take();
    EXPECT_EQ(reports, std::vector<WatchReport::Kind>{WatchReport::Kind::overflow_scanned});
}

}  // namespace
}  // namespace platform
