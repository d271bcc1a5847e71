// Progress on a terminal, and none elsewhere.
#include "platform/terminal_progress.hpp"
#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

TEST_F(Inbox, ShowsProgressOnATerminalAndErasesIt) {
    server.respond_with(FakeLibreTrad::translate_after(30ms));
    program = std::make_unique<test_support::Program>(arguments(), test_support::Launch{.stderr_on_terminal = true});
    ASSERT_TRUE(program->wait_until_watching());
    std::string content;
    for (int i = 1; i <= 20; ++i) content += std::to_string(i) + "\n" + kTime + "\nLine " + std::to_string(i) + "\n\n";
    write_file(in("long.srt"), content);
    ASSERT_TRUE(translated(in("long.srt"))) << program->out() << program->err();
    // The erasing is written before the report, but on another stream that the test reads apart.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!program->err().ends_with("\r\033[K") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);

    const std::string terminal = program->err();
    EXPECT_NE(terminal.find("\r\033[Klong.srt : "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("/20 sous-titres"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("reste environ"), std::string::npos) << terminal;
    // Erased at the end: the last thing on the terminal is the erasing sequence.
    EXPECT_TRUE(terminal.ends_with("\r\033[K")) << terminal;
}

TEST_F(Inbox, PrintsNoProgressIntoAPipe) {
    server.respond_with(FakeLibreTrad::translate_after(30ms));
    start();
    std::string content;
    for (int i = 1; i <= 10; ++i) content += std::to_string(i) + "\n" + kTime + "\nLine\n\n";
    write_file(in("long.srt"), content);
    ASSERT_TRUE(translated(in("long.srt")));
    EXPECT_EQ(program->err(), "");
    EXPECT_EQ(program->out().find('\033'), std::string::npos);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

class SlowTerminal : public Inbox {
protected:
    void SetUp() override {
        server.respond_with(FakeLibreTrad::translate_after(100ms));
        program =
            std::make_unique<test_support::Program>(arguments(), test_support::Launch{.stderr_on_terminal = true});
        ASSERT_TRUE(program->wait_until_watching());
        for (int i = 1; i <= 100; ++i)
            long_file += std::to_string(i) + "\n" + kTime + "\nLine " + std::to_string(i) + "\n\n";
    }
    std::string long_file;
};

// The progress line counts the files queued behind the current one.
TEST_F(SlowTerminal, ShowsTheFilesWaiting) {
    write_file(in("long.srt"), long_file);
    ASSERT_TRUE(program->wait_for_stdout("Nouveau srt détecté: " + in("long.srt"), kPatience));
    write_file(in("next.srt"), kTwoCues);
    write_file(in("last.srt"), kTwoCues);
    ASSERT_TRUE(eventually([&] {
        return program->err().find("long.srt : ") != std::string::npos &&
               program->err().find(" ; 2 fichiers en attente") != std::string::npos;
    })) << program->err();
}

// A forced stop: the acknowledgement of the first signal stands on a line of
// its own, and after the second nothing is drawn: the terminal ends erased.
TEST_F(SlowTerminal, NothingIsDrawnAfterAForcedStop) {
    write_file(in("long.srt"), long_file);
    ASSERT_TRUE(eventually([&] { return program->err().find("/100 sous-titres") != std::string::npos; }));
    program->interrupt();
    ASSERT_TRUE(program->wait_for_stderr("Arrêt demandé : ", kPatience));
    ASSERT_TRUE(eventually([&] {  // the progress goes on below the acknowledgement
        const std::string terminal = program->err();
        return terminal.find("\r\033[Klong.srt : ", terminal.find("Arrêt demandé : ")) != std::string::npos;
    })) << program->err();
    program->interrupt();
    EXPECT_EQ(program->wait_exit(kPatience), 0);
    program->drain();
    const std::string terminal = program->err();
    EXPECT_NE(terminal.find("\r\033[KArrêt demandé : "), std::string::npos) << terminal;
    EXPECT_TRUE(terminal.ends_with("\r\033[K")) << terminal;
    EXPECT_TRUE(program->out().ends_with("\n\nArrêt de l'application...\n")) << program->out();
    EXPECT_EQ(read_file(in("long.srt")), long_file);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// What each redraw of the progress line showed, in display columns (a wide character counts two).
std::vector<std::pair<std::string, std::size_t>> drawn_lines(const std::string& terminal) {
    std::vector<std::pair<std::string, std::size_t>> drawn;
    for (std::size_t at = terminal.find("\r\033[K"); at != std::string::npos;) {
        const std::size_t next = terminal.find("\r\033[K", at + 4);
        std::string line = terminal.substr(at + 4, next == std::string::npos ? std::string::npos : next - at - 4);
        if (!line.empty() && line.find('\n') == std::string::npos)
            drawn.emplace_back(line, platform::TerminalProgress::display_width(line));
        at = next;
    }
    return drawn;
}

// A long release name with wide characters, in a narrow terminal: every
// redraw fits on one row, the figures stay, and a resize redraws at once to
// the new width.
TEST_F(Inbox, TheProgressLineFitsANarrowTerminal) {
    server.respond_with(FakeLibreTrad::translate_after(700ms));
    program = std::make_unique<test_support::Program>(
        arguments(), test_support::Launch{.stderr_on_terminal = true, .terminal_columns = 40});
    ASSERT_TRUE(program->wait_until_watching());
    const std::string name = "映画の題名.The.Long.Release.Name.2026.1080p.WEB-DL.x264-GROUP.srt";
    std::string content;
    for (int i = 1; i <= 6; ++i) content += std::to_string(i) + "\n" + kTime + "\nLine " + std::to_string(i) + "\n\n";
    write_file(in(name), content);
    ASSERT_TRUE(eventually([&] { return program->err().find("/6 sous-titres") != std::string::npos; }))
        << program->err();
    program->resize_terminal(30);
    const auto narrower = [&] {
        const auto drawn = drawn_lines(program->err());
        return !drawn.empty() && drawn.back().second <= 29 && drawn.back().second > 20;
    };
    ASSERT_TRUE(eventually(narrower)) << program->err();  // before the next cue comes back
    ASSERT_TRUE(translated(in(name)));

    const auto drawn = drawn_lines(program->err());
    ASSERT_GE(drawn.size(), 2u);
    bool wide_first = true;
    for (const auto& [line, columns] : drawn) {
        wide_first = wide_first && columns > 29;
        EXPECT_LE(columns, wide_first ? 39u : 29u) << line;
        EXPECT_TRUE(line.starts_with("映画の")) << line;
        EXPECT_NE(line.find(" sous-titres"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace e2e
