// When a file counts as arrived: written whole, renamed in, linked in; and what is not a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

TEST_F(Inbox, WaitsForASlowWriterToClose) {
    start();
    const int fd = ::open(in("slow.srt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string half = kTwoCues.substr(0, 20);
    ASSERT_EQ(::write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    // Quiet as long as a file that nobody writes, which is taken: slow.srt is not.
    ASSERT_TRUE(quiet_sentinel_translated()) << program->out() << program->err();
    EXPECT_EQ(program->out().find("slow.srt"), std::string::npos) << program->out();
    const std::string rest = kTwoCues.substr(20);
    ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(fd);
    ASSERT_TRUE(translated(in("slow.srt"))) << program->out() << program->err();
    EXPECT_EQ(read_file(output("slow-fr.srt")), kTwoCuesTranslated);
}

// Covers a rename inside the watched folder and a move from another one. Neither file is closed
// under its final name after a write there, so the rename itself has to count as the arrival.
TEST_F(Inbox, TakesFilesRenamedOrMovedInAtOnce) {
    test_support::TempDir elsewhere;
    start();
    // A partial download renamed when complete: the partial name is never read.
    const int fd = ::open(in("a.srt.part").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, kTwoCues.data(), kTwoCues.size()), static_cast<ssize_t>(kTwoCues.size()));
    std::filesystem::rename(in("a.srt.part"), in("a.srt"));  // still open for writing: taken on the rename
    ASSERT_TRUE(translated(in("a.srt"))) << program->out() << program->err();
    ::close(fd);

    write_file(elsewhere / "b.srt", kTwoCues);
    // A rename works only within one file system and throws otherwise, so both temporary folders
    // must be on the same one.
    std::filesystem::rename(elsewhere / "b.srt", in("b.srt"));
    ASSERT_TRUE(translated(in("b.srt"))) << program->out() << program->err();

    EXPECT_EQ(read_file(output("a-fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(read_file(output("b-fr.srt")), kTwoCuesTranslated);
    // The partial name must not even be announced, as the program would have to take it up first.
    EXPECT_EQ(program->out().find("a.srt.part"), std::string::npos);
}

// On the program's own quiet time, which the other tests shorten.
TEST_F(Inbox, TakesAHardLinkAfterTwoSecondsOfQuiet) {
    test_support::TempDir elsewhere;
    write_file(elsewhere / "linked.srt", kTwoCues);
    launch.quiet_time = std::nullopt;
    start();
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(::link((elsewhere / "linked.srt").c_str(), in("linked.srt").c_str()), 0);
    ASSERT_TRUE(translated(in("linked.srt"))) << program->out() << program->err();
    EXPECT_GE(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
    EXPECT_EQ(read_file(output("linked-fr.srt")), kTwoCuesTranslated);
}

TEST_F(Inbox, RefusesWhatIsNotARegularFileAndGoesOn) {
    test_support::TempDir elsewhere;
    write_file(elsewhere / "target.srt", kTwoCues);
    start();
    // Opening a pipe for reading normally blocks until somebody writes to it. A program that did
    // so would hang here, and neither the report on link.srt nor next.srt would follow.
    ASSERT_EQ(::mkfifo(in("pipe.srt").c_str(), 0644), 0);
    std::filesystem::create_symlink(elsewhere / "target.srt", in("link.srt"));
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("pipe.srt"), kPatience)) << program->err();
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("link.srt"), kPatience)) << program->err();

    write_file(in("next.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("next.srt"))) << program->out() << program->err();
    EXPECT_TRUE(exists(in("pipe.srt")));
    EXPECT_TRUE(exists(in("link.srt")));
    // The link was not followed: its target keeps its content, and the listing below shows no
    // output for it either.
    EXPECT_EQ(read_file(elsewhere / "target.srt"), kTwoCues);
    EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{"next-fr.srt"});
}

// A file written again while its job runs, in place or by a rename over it: the
// input is kept, and the new content is translated in its turn.
TEST_F(Inbox, AFileReplacedDuringItsJobIsTranslatedAgain) {
    const std::string first = kTwoCues + "3\n" + kTime + "\nc\n\n4\n" + kTime + "\nd\n\n";
    const std::string second = "1\n" + kTime + "\nNew\n\n";
    const std::string second_translated = "1\n" + kTime + "\nFR New\n\n";
    test_support::TempDir elsewhere;
    server.respond_with(FakeLibreTrad::translate_after(300ms));
    start();
    for (const bool by_rename : {false, true}) {
        SCOPED_TRACE(by_rename ? "renamed over it" : "rewritten in place");
        const int round = by_rename ? 2 : 1;
        write_file(in("a.srt"), first);
        ASSERT_TRUE(program->wait_for_stdout("Nouveau srt détecté: " + in("a.srt"), kPatience, 2 * round - 1));
        // Read, and being translated: its first request is in.
        ASSERT_TRUE(eventually([&] { return server.requests().size() > (round - 1) * 5u; }));
        if (by_rename) {
            write_file(elsewhere / "a.srt", second);
            std::filesystem::rename(elsewhere / "a.srt", in("a.srt"));
        } else {
            write_file(in("a.srt"), second);
        }
        ASSERT_TRUE(translated(in("a.srt"), 2 * round)) << program->out() << program->err();
        EXPECT_TRUE(program->wait_for_stderr(in("a.srt"), kPatience, round)) << program->err();  // kept, and why
        ASSERT_TRUE(removed(in("a.srt"))) << program->out() << program->err();
        EXPECT_EQ(read_file(output("a-fr.srt")), second_translated);
    }
    EXPECT_EQ(server.requests().size(), 2 * (4 + 1));
}

}  // namespace
}  // namespace e2e
