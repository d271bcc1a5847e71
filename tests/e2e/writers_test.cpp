// Writers that pause with the file open, or write it in several opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

std::string cue(int n) { return std::to_string(n) + "\n" + kTime + "\nLine " + std::to_string(n) + "\n\n"; }
std::string translated_cue(int n) {
    return std::to_string(n) + "\n" + kTime + "\nFR Line " + std::to_string(n) + "\n\n";
}

void put(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// A file is taken only once its last writer has closed it: one present at
// start, held open and last written long ago; and a new one that a first
// writer closes while a second still holds it.
TEST_F(Inbox, AFileIsTakenOnlyOnceItsLastWriterClosesIt) {
    const int paused = ::open(in("paused.srt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(paused, 0);
    put(paused, cue(1));
    const timespec long_ago[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ::futimens(paused, long_ago);  // quiet for a minute, as far as its times tell
    extra_args = {"--existing"};
    start();

    const int first = ::open(in("second.srt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int other = ::open(in("second.srt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(other, 0);
    put(first, cue(1));
    ::close(first);  // the second writer still holds it

    // Both as quiet as a file that nobody writes, which is taken: they are not.
    ASSERT_TRUE(quiet_sentinel_translated()) << program->out() << program->err();
    EXPECT_EQ(test_support::count_lines_with(program->out(), "Nouveau srt détecté: "), 1) << program->out();
    for (const auto& request : server.requests()) EXPECT_EQ(request.body.find("Line"), std::string::npos);

    put(paused, cue(2));
    ::close(paused);
    put(other, cue(2));
    ::close(other);
    for (const std::string stem : {"paused", "second"}) {
        ASSERT_TRUE(translated(in(stem + ".srt"))) << program->out() << program->err();
        ASSERT_TRUE(removed(in(stem + ".srt")));
        EXPECT_EQ(read_file(output(stem + "-fr.srt")), translated_cue(1) + translated_cue(2));
        EXPECT_EQ(test_support::count_lines_with(program->out(), "Nouveau srt détecté: " + in(stem + ".srt")), 1);
    }
}

// Five appends (">>"), each in an open of its own and each seen by the
// program before the next: with --settle, one translation of the whole file
// once it is left alone.
TEST_F(Inbox, SettleWaitsForAFileWrittenInSeveralOpens) {
    extra_args = {"--settle", "1.5"};
    start();
    std::string whole;
    for (int n = 1; n <= 5; ++n) {
        const int fd = ::open(in("film.srt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        put(fd, cue(n));
        ::close(fd);
        whole += translated_cue(n);
        ASSERT_TRUE(program->wait_notices_read());
    }
    ASSERT_TRUE(translated(in("film.srt"))) << program->out() << program->err();
    ASSERT_TRUE(removed(in("film.srt")));
    EXPECT_EQ(read_file(output("film-fr.srt")), whole);
    EXPECT_EQ(test_support::count_lines_with(program->out(), "Nouveau srt détecté: "), 1) << program->out();
    EXPECT_EQ(program->err(), "");
}

}  // namespace
}  // namespace e2e
