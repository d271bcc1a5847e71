#include "platform/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(Excerpt, QuotesShortAndHarmless) {
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"Bonjour", 80, "Bonjour"},
        {"", 80, ""},
        {"un\ndeux\r\ttrois", 80, "un deux  trois"},
        {"\x1b]0;titre\x07\x1b[2J", 80, "\\x1b]0;titre\\x07\\x1b[2J"},
        {"a\0b\x7f"s, 80, "a\\x00b\\x7f"},
        {"caf\xe9 \xc3", 80, "caf\\xe9 \\xc3"},
        {"\u009b2J \u202eabc\u2028", 80, "\\u009b2J \\u202eabc\\u2028"},
        {"déjà vu", 80, "déjà vu"},
        // Cut on a character, and never inside an escape.
        {"abcdef", 4, "abcd…"},
        {"aé", 2, "a…"},
        {"a\x1b", 4, "a…"},
        {std::string(1000, 'x'), 80, std::string(80, 'x') + "…"},
    };
    for (const auto& [text, max, shown] : cases) EXPECT_EQ(excerpt(text, max), shown) << text;
}

TEST(DisplayPath, ShowsAnOrdinaryPathAsItIsAndAnyOtherSafely) {
    const std::string long_folder = "/srv/" + std::string(400, 'd');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/inbox/Épisode 1 (VO).srt", "/srv/inbox/Épisode 1 (VO).srt"},
        {"in/a\nb.srt", "in/a\\x0ab.srt"},
        {"in/\x1b[2J\t.srt", "in/\\x1b[2J\\x09.srt"},
        {"in/caf\xe9.srt", "in/caf\\xe9.srt"},
        {long_folder + "/Episode1.srt", "/srv/" + std::string(59, 'd') + "…" + std::string(176, 'd') + "/Episode1.srt"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(display_path(path, 256), shown) << path;
    EXPECT_LE(display_path(long_folder + "/" + std::string(255, 'n'), 256).size(), 256u + 3);
    EXPECT_EQ(display_path("/in/" + std::string(255, 'n')), "/in/" + std::string(255, 'n'));
}

// Standard output and standard error that lead to one pipe (a terminal, a log
// taking both): once written in the background, their lines keep the order in
// which they were printed. Tried in a child process, whose streams it changes.
TEST(BackgroundLines, OneFileForBothStreamsKeepsTheirOrder) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);  // a small pipe: each stream's writes wait for the reader
    constexpr int kLines = 200;                 // fewer than a queue holds: none is dropped
    const std::string kPadding(1000, '.');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::dup2(pipe_ends[1], STDERR_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        write_lines_in_background();
        for (int i = 0; i < kLines; ++i) (i % 2 == 0 ? print_line : print_error_line)(std::to_string(i) + kPadding);
        ::_exit(lines_written(std::chrono::seconds(20)) ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string all;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) all.append(buffer, got);
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string expected;
    for (int i = 0; i < kLines; ++i) expected += std::to_string(i) + kPadding + "\n";
    EXPECT_EQ(all, expected);
}

}  // namespace
}  // namespace platform
