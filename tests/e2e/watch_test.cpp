// The watch folder taken away (status 1 and one line, so that a service manager
// restarts the program) and notices lost by the system (the folder is scanned).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e/inbox.hpp"
#include "tests/support/mount.hpp"

namespace e2e {
namespace {

class LostFolder : public Inbox {
protected:
    // Expects the end with status 1 and one line naming the folder and `reason`
    // (the only line, unless a job was cut off from its input).
    void expect_watch_lost(const std::string& reason, bool only_line = true) {
        EXPECT_EQ(program->wait_exit(kPatience), 1) << program->err();
        program->drain();
        const std::string err = program->err();
        const std::string line = "srt-inbox : surveillance de " + watch.path().string() + " arrêtée : " + reason;
        if (only_line) {
            EXPECT_TRUE(err.starts_with(line)) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_NE(err.find(line), std::string::npos) << err;
            EXPECT_EQ(err.find("surveillance de", err.find(line) + line.size()), std::string::npos) << err;
        }
    }

    test_support::TempDir elsewhere;
};

TEST_F(LostFolder, RemovedOrRenamedEndsWithStatusOne) {
    struct Case {
        std::string how;
        std::function<void(const std::string& folder)> take_away;
        std::string reason;
    };
    const std::string moved = elsewhere / "moved";
    const std::vector<Case> cases = {
        {"removed", [](const std::string& folder) { std::filesystem::remove_all(folder); },
         "le dossier a été supprimé"},
        {"renamed", [&](const std::string& folder) { std::filesystem::rename(folder, moved); },
         "le dossier a été renommé ou déplacé"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::create_directories(watch.path());
        start();
        c.take_away(watch.path().string());
        expect_watch_lost(c.reason);
        std::filesystem::remove_all(moved);
    }
}

// A file system unmounted under the folder, or one mounted over it: the path no longer leads to what is watched.
TEST_F(LostFolder, UnmountedOrMountedOverEndsWithStatusOne) {
    {
        test_support::TmpfsMount mount(watch.path().string(), 1 << 20);
        if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
        start();
        ASSERT_TRUE(mount.unmount());
        expect_watch_lost("le système de fichiers du dossier a été démonté");
    }
    start();
    test_support::TmpfsMount over(watch.path().string(), 1 << 20);
    ASSERT_TRUE(over.mounted()) << over.why_not();
    expect_watch_lost("son chemin ne mène plus au dossier surveillé");
}

TEST_F(LostFolder, TheJobInProgressFinishesFirstEvenThroughAStopSignal) {
    server.respond_with(FakeLibreTrad::translate_after(300ms));
    start();
    const std::string content = kTwoCues + "3\n" + kTime + "\nc\n\n4\n" + kTime + "\nd\n\n";
    write_file(in("a.srt"), content);
    ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }));  // read, and being translated
    std::filesystem::rename(watch.path(), elsewhere / "moved");
    ASSERT_TRUE(program->wait_for_stderr("srt-inbox : surveillance de", kPatience));
    program->send(SIGTERM);  // a service manager's stop: the file is still finished
    expect_watch_lost("le dossier a été renommé ou déplacé", /*only_line=*/false);
    EXPECT_NE(read_file(output("a-fr.srt")).find("FR Hello"), std::string::npos);
    EXPECT_EQ(read_file(elsewhere / "moved/a.srt"), content);  // its path names it no more: kept
}

// Every thread of the process is stopped (state T).
bool all_threads_stopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto after_name = line.rfind(") ");
        if (after_name == std::string::npos || line.compare(after_name + 2, 1, "T") != 0) return false;
    }
    return !error;
}

// Files whose notices the system dropped are found by a scan of the folder.
TEST_F(Inbox, AfterAnOverflowEveryNewFileIsTranslatedAndTheOldOnesAreLeftAlone) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limit_file >> limit) || limit > (1L << 20))
        GTEST_SKIP() << "the system's notice queue cannot be filled here (max_queued_events " << limit << ")";
    write_file(in("old.srt"), kTwoCues);
    test_support::wait_until_older_than_the_clock(in("old.srt"));  // before watching begins
    start();

    // Stopped, the program reads nothing: opening the old file fills its queue, and
    // the notices of the files that arrive next are lost.
    ASSERT_EQ(::kill(program->pid(), SIGSTOP), 0);
    ASSERT_TRUE(eventually([&] { return all_threads_stopped(program->pid()); }));
    for (long i = 0; i < limit; ++i) ::close(::open(in("old.srt").c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back("new" + std::to_string(i) + ".srt");
    for (const auto& name : names) write_file(in(name), kTwoCues);
    ASSERT_EQ(::kill(program->pid(), SIGCONT), 0);

    ASSERT_TRUE(program->wait_for_stderr("trop d'événements à la fois dans " + watch.path().string(), kPatience))
        << program->err();
    for (const auto& name : names) {
        ASSERT_TRUE(removed(in(name))) << name << "\n" << program->out() << program->err();
        EXPECT_EQ(read_file(output(name.substr(0, name.size() - 4) + "-fr.srt")), kTwoCuesTranslated) << name;
    }
    program->interrupt();
    EXPECT_EQ(program->wait_exit(kPatience), 0);
    program->drain();
    EXPECT_EQ(read_file(in("old.srt")), kTwoCues);
    EXPECT_EQ(program->out().find("old.srt"), std::string::npos) << program->out();
    const std::string err = program->err();
    EXPECT_TRUE(err.starts_with("srt-inbox : 1 fichier .srt attend déjà dans " + watch.path().string())) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;  // that line and the overflow's
}

}  // namespace
}  // namespace e2e
