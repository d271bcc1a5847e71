// Progress on a terminal, and none elsewhere.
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
