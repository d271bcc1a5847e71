// Standard output and error that nobody reads: translation goes on, a stop still stops,
// and the lines that could not wait are counted once the reader comes back.
#include <atomic>
#include <memory>
#include <regex>

#include "platform/console.hpp"
#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

using test_support::Launch;

class UnreadStreams : public Inbox {
protected:
    void launch() {
        program = std::make_unique<test_support::Program>(arguments(), Launch{.streams_unread = true});
        ASSERT_TRUE(program->wait_until_watching());
    }
    // Good files give two lines on standard output; a file with no cue gives one on standard error.
    void drop(int good, int bad) {
        for (int n = 0; n < std::max(good, bad); ++n) {
            if (n < bad) write_file(in("bad" + std::to_string(n) + ".srt"), "no cue at all\n");
            if (n < good) write_file(in("good" + std::to_string(n) + ".srt"), kTwoCues);
        }
    }
    bool all_translated(int good) {
        return eventually([&] {
            for (int n = 0; n < good; ++n)
                if (exists(in("good" + std::to_string(n) + ".srt"))) return false;
            return true;
        });
    }
};

// Both pipes fill up early; every file is still translated, and a stop asked
// in the middle of a job, then forced, ends the process at once.
TEST_F(UnreadStreams, NeitherStallTranslationNorAForcedStop) {
    // The slow answer outlasts the process, and is let go at the end, when the server stops.
    auto over = std::make_shared<std::atomic<bool>>(false);
    server.respond_with([over](const httplib::Request& request, httplib::Response& response) {
        if (request.body.find("slow") != std::string::npos)
            for (int i = 0; i < 800 && !over->load(); ++i) std::this_thread::sleep_for(5ms);
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    launch();
    drop(60, 40);
    ASSERT_TRUE(all_translated(60));
    for (int n = 0; n < 60; ++n)
        EXPECT_EQ(read_file(output("good" + std::to_string(n) + "-fr.srt")), kTwoCuesTranslated);
    for (int n = 0; n < 40; ++n) EXPECT_TRUE(exists(in("bad" + std::to_string(n) + ".srt")));

    write_file(in("slow.srt"), "1\n" + kTime + "\nslow\n\n");
    ASSERT_TRUE(eventually([&] {
        const auto requests = server.requests();
        return !requests.empty() && requests.back().body.find("slow") != std::string::npos;
    }));
    program->send(SIGTERM);  // its acknowledgement goes to a full standard error
    ASSERT_TRUE(program->wait_signal_taken(SIGTERM, kPatience));
    const auto sent = std::chrono::steady_clock::now();
    program->send(SIGTERM);
    EXPECT_EQ(program->wait_exit(kPatience), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2500ms);  // one second, give or take a slow machine
    EXPECT_EQ(read_file(in("slow.srt")), "1\n" + kTime + "\nslow\n\n");
    over->store(true);
}

// Past what a stream keeps waiting, lines are dropped; once the reader reads
// again, one line counts them, and the lines after it come through.
TEST_F(UnreadStreams, DroppedLinesAreCountedOnceTheReaderIsBack) {
    launch();
    const int files = static_cast<int>(platform::kMaxQueuedLines);  // twice as many lines as the queue keeps
    drop(files, 0);
    ASSERT_TRUE(all_translated(files));
    program->read_streams();
    const std::string notice = " lignes n'ont pas été écrites sur la sortie standard : elle n'était plus lue.";
    ASSERT_TRUE(program->wait_for_stdout(notice, kPatience)) << program->out();
    write_file(in("after.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("after.srt"))) << program->out();

    const std::string out = program->out();
    std::smatch count;
    ASSERT_TRUE(std::regex_search(out, count, std::regex("\nsrt-inbox : (\\d+)" + notice.substr(0, 7))));
    const int shown = test_support::count_lines_with(out, "Nouveau srt détecté: ") +
                      test_support::count_lines_with(out, "Traduction de ");
    EXPECT_EQ(shown + std::stoi(count[1]), 2 * files + 2) << out;
    EXPECT_EQ(test_support::count_lines_with(out, notice), 1);
    // The lines after the gap come after the count, in order.
    EXPECT_LT(out.find(notice), out.find("Nouveau srt détecté: " + in("after.srt")));
    EXPECT_EQ(program->err(), "");
    program->interrupt();
    EXPECT_EQ(program->wait_exit(kPatience), 0);
}

}  // namespace
}  // namespace e2e
