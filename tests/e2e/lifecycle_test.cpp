// Start-up, command-line errors, the two-stage stop, a standard output that is gone and an
// unexpected error, through the real binary and real signals.
#include <signal.h>

#include <cstring>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

using test_support::run_to_end;

TEST_F(Inbox, CommandLineErrorsEndWithStatusTwoBeforeWatching) {
    for (std::size_t skip = 0; skip < 10; skip += 2) {
        std::vector<std::string> args = arguments();
        const std::string left_out = args[skip];
        args.erase(args.begin() + static_cast<long>(skip), args.begin() + static_cast<long>(skip) + 2);
        const auto result = run_to_end(args);
        EXPECT_EQ(result.status, 2) << left_out;
        EXPECT_NE(result.err.find("Usage : srt-inbox"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(left_out), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    std::vector<std::string> args = arguments();
    args.push_back("--bogus");
    EXPECT_EQ(run_to_end(args).status, 2);

    // Values refused at start: a language code that would name a file elsewhere, an address that is not one.
    for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
             {"--target_lang", "../x"}, {"--source_lang", "en\nfr"}, {"--libretrad_api_url", "localhost:5000"}}) {
        args = arguments();
        args.insert(args.end(), {option, value});
        const auto result = run_to_end(args);
        EXPECT_EQ(result.status, 2) << option;
        EXPECT_NE(result.err.find("Usage : srt-inbox"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(option + " attend"), std::string::npos) << result.err;
    }
}

TEST_F(Inbox, HelpEndsWithStatusZero) {
    const auto result = run_to_end({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Surveille un dossier"), std::string::npos) << result.out;
}

TEST_F(Inbox, RefusesToWriteIntoTheWatchedFolder) {
    std::vector<std::string> args = arguments();
    args[3] = watch.path().string() + "/./";  // the same folder, written differently
    const auto result = run_to_end(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(args[1]), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(args[3]), std::string::npos) << result.err;
}

TEST_F(Inbox, AFolderThatCannotBeWatchedEndsWithStatusOne) {
    std::vector<std::string> args = arguments();
    args[1] = watch / "missing";
    const auto result = run_to_end(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(args[1]), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST_F(Inbox, AnInterruptWhileIdleEndsAtOnce) {
    start();
    const auto before = std::chrono::steady_clock::now();
    program->interrupt();
    EXPECT_EQ(program->wait_exit(kPatience), 0) << program->err();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);  // at once, give or take a slow machine
    program->drain();
    EXPECT_EQ(program->out(), "");
    EXPECT_EQ(program->err(), "");
}

class SlowServer : public Inbox {
protected:
    void SetUp() override { server.respond_with(FakeLibreTrad::translate_after(400ms)); }
    // A file of five cues takes about two seconds.
    const std::string five_cues = kTwoCues + "3\n" + kTime + "\nc\n\n4\n" + kTime + "\nd\n\n5\n" + kTime + "\ne\n\n";
    // Ten cues, all different (a text that comes back is sent once): about four seconds.
    const std::string ten_cues = five_cues + "6\n" + kTime + "\nf\n\n7\n" + kTime + "\ng\n\n8\n" + kTime +
                                 "\nh\n\n9\n" + kTime + "\ni\n\n10\n" + kTime + "\nj\n\n";
};

// SIGTERM (a service manager's stop) and SIGHUP (a closed terminal) act as a
// first interrupt. One line acknowledges the stop: the file in progress and its cues left.
TEST_F(SlowServer, AStopSignalDuringAJobLetsItFinishAndLeavesQueuedFiles) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        if (!program) start();
        const std::size_t requests_before = server.requests().size();
        write_file(in("a.srt"), five_cues);
        ASSERT_TRUE(program->wait_for_stdout("Nouveau srt détecté: " + in("a.srt"), kPatience));
        write_file(in("b.srt"), kTwoCues);  // waits behind a.srt
        // The second request has come: the first cue is done, at least two are left.
        ASSERT_TRUE(eventually([&] { return server.requests().size() >= requests_before + 2; }));
        program->send(signal);
        EXPECT_EQ(program->wait_exit(kPatience), 0) << program->err();
        program->drain();

        EXPECT_NE(program->out().find("Traduction de " + in("a.srt")), std::string::npos) << program->out();
        EXPECT_EQ(program->out().find("Arrêt"), std::string::npos);
        EXPECT_EQ(program->out().find(in("b.srt")), std::string::npos);
        const std::string err = program->err();
        const std::string start =
            "Arrêt demandé : l'application s'arrêtera après la traduction de " + in("a.srt") + " (encore ";
        const std::string end = " sur 5) ; un second Ctrl-C l'arrête tout de suite.\n";
        ASSERT_TRUE(err.starts_with(start) && err.ends_with(end)) << err;
        const std::string left = err.substr(start.size(), err.size() - start.size() - end.size());
        EXPECT_TRUE(left == "1 sous-titre" || left == "2 sous-titres" || left == "3 sous-titres" ||
                    left == "4 sous-titres")
            << left;
        EXPECT_FALSE(exists(in("a.srt")));
        EXPECT_EQ(read_file(in("b.srt")), kTwoCues);
        EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{"a-fr.srt"});
        std::filesystem::remove(in("b.srt"));
        std::filesystem::remove(output("a-fr.srt"));
        program.reset();
    }
}

// Any two of SIGINT, SIGTERM and SIGHUP: the second forces the stop.
TEST_F(SlowServer, ASecondStopSignalStopsOneSecondLater) {
    const std::vector<std::pair<int, int>> pairs = {
        {SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGHUP, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGHUP}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(std::string(::strsignal(first)) + ", then " + ::strsignal(second));
        if (!program) start();
        write_file(in("a.srt"), ten_cues);
        ASSERT_TRUE(program->wait_for_stdout("Nouveau srt détecté: " + in("a.srt"), kPatience));
        program->send(first);
        ASSERT_TRUE(program->wait_signal_taken(first, kPatience));
        const auto sent = std::chrono::steady_clock::now();
        program->send(second);
        EXPECT_EQ(program->wait_exit(kPatience), 0) << program->err();
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_GE(took, 900ms);
        EXPECT_LT(took, 2500ms);
        program->drain();

        EXPECT_TRUE(program->out().ends_with("\n\nArrêt de l'application...\n")) << program->out();
        EXPECT_EQ(read_file(in("a.srt")), ten_cues);
        EXPECT_TRUE(list_dir(out.path().string()).empty());
        std::filesystem::remove(in("a.srt"));  // else already there for the next run
        program.reset();
    }
}

// The reader of a pipe on standard output goes away in the middle: lines are
// dropped, files are still translated. And a program started with no standard
// output at all writes its lines nowhere, least of all into a file it opens.
TEST_F(Inbox, AStandardOutputThatIsGoneStopsNothing) {
    server.respond_with(FakeLibreTrad::translate_after(100ms));
    for (const bool closed_at_start : {false, true}) {
        SCOPED_TRACE(closed_at_start ? "closed at start" : "reader gone");
        program = std::make_unique<test_support::Program>(arguments(),
                                                          test_support::Launch{.stdout_closed = closed_at_start});
        ASSERT_TRUE(program->wait_until_watching()) << program->err();
        write_file(in("first.srt"), kTwoCues);
        if (!closed_at_start) {
            ASSERT_TRUE(program->wait_for_stdout("Nouveau srt détecté: " + in("first.srt"), kPatience));
            program->close_stdout();
        }
        const std::vector<std::string> names = {"second.srt", "third.srt", "fourth.srt"};
        for (const auto& name : names) write_file(in(name), kTwoCues);
        for (const auto& name : names) ASSERT_TRUE(removed(in(name))) << program->err();
        ASSERT_TRUE(removed(in("first.srt"))) << program->err();

        program->interrupt();
        EXPECT_EQ(program->wait_exit(kPatience), 0) << program->err();
        program->drain();
        // The last input goes just before its job returns: a stop that comes in
        // between is acknowledged, with nothing left to translate. Nothing else is said.
        std::string err = program->err();
        if (err.starts_with("Arrêt demandé : ") &&
            err.find("(tous ses sous-titres sont traduits)") != std::string::npos)
            err.erase(0, err.find('\n') + 1);
        EXPECT_EQ(err, "") << program->err();
        for (const std::string stem : {"first", "second", "third", "fourth"})
            EXPECT_EQ(read_file(output(stem + "-fr.srt")), kTwoCuesTranslated) << stem;
        std::filesystem::remove_all(out.path());
        std::filesystem::create_directory(out.path());
    }
}

// An error that no part of the program expects (here: no thread can start)
// ends it with one line and status 1, never with an abort.
TEST_F(Inbox, AnUnexpectedErrorEndsWithOneLineAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime cannot live in the small address space this test needs";
#endif
    test_support::Program limited(arguments(), test_support::Launch{.threads_cannot_start = true});
    EXPECT_EQ(limited.wait_exit(kPatience), 1) << limited.err();
    limited.drain();
    const std::string err = limited.err();
    EXPECT_TRUE(err.starts_with("srt-inbox : arrêt sur une erreur inattendue : ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(limited.out(), "");
}

}  // namespace
}  // namespace e2e
