// Many files against a server that fails now and then, and interrupts in the middle of a burst.
#include <cstdlib>
#include <random>
#include <regex>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

// Three cues whose texts differ by file and by cue, such as "file 7 cue 2", so a cue that ends up
// in the wrong file or the wrong place fails the comparison with expected_output.
std::string file_content(int n) {
    std::string content;
    for (int cue = 1; cue <= 3; ++cue)
        content +=
            std::to_string(cue) + "\n" + kTime + "\nfile " + std::to_string(n) + " cue " + std::to_string(cue) + "\n\n";
    return content;
}

// Must stay in step with file_content: the same numbers and times, with "FR " before each text as
// the fake server's prefix. For n = 7 the second text is "FR file 7 cue 2".
std::string expected_output(int n) {
    std::string content;
    for (int cue = 1; cue <= 3; ++cue)
        content += std::to_string(cue) + "\n" + kTime + "\nFR file " + std::to_string(n) + " cue " +
                   std::to_string(cue) + "\n\n";
    return content;
}

std::string name_of(int n) { return "file" + std::to_string(n) + ".srt"; }

// SRT_INBOX_SOAK_FILES sets the number of files (200 by default).
TEST_F(Inbox, SoakWithAFlakyServerLosesNothing) {
    const char* setting = std::getenv("SRT_INBOX_SOAK_FILES");
    // atoi gives 0 for text that is no number, and the floor turns that into 20. At least 20 files
    // are needed because the memory baseline is taken at n == 19; with fewer, rss_start would stay
    // 0.
    const int files = setting != nullptr ? std::max(20, std::atoi(setting)) : 200;

    // The server may answer requests on several threads, and mt19937 has no locking of its own.
    // The fixed seed repeats the sequence of rolls, but which request gets which roll depends on
    // their order of arrival.
    std::mutex random_mutex;
    std::mt19937 random(20261215);
    std::atomic<int> injected{0};
    server.respond_with([&](const httplib::Request& request, httplib::Response& response) {
        int roll = 0;
        {
            std::lock_guard lock(random_mutex);
            // Rolls run from 0 to 29: 0 gives a status 500, 1 a broken reply, 2 a slow but good
            // one, so about one request in fifteen fails. The lock ends with this block, before
            // the sleep, so a slow reply holds up no other roll.
            roll = static_cast<int>(random() % 30);
        }
        if (roll == 0) {
            ++injected;
            return FakeLibreTrad::reply(500, R"({"error":"internal"})")(request, response);
        }
        if (roll == 1) {
            ++injected;
            return FakeLibreTrad::break_off(request, response);
        }
        if (roll == 2) std::this_thread::sleep_for(20ms);
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    start();

    long rss_start = 0;
    for (int n = 0; n < files; ++n) {
        write_file(in(name_of(n)), file_content(n));
        // With 200 files the pause comes after n = 24, 49 and so on up to 199, eight times in all.
        if (n % 25 == 24) std::this_thread::sleep_for(100ms);  // bursts
        if (n == 19) {
            // Memory is first measured once twenty files have been detected, so that what the
            // program allocates while warming up does not count as growth.
            ASSERT_TRUE(program->wait_for_stdout("Nouveau srt", 30s, 20));
            rss_start = test_support::status_kib(program->pid(), "VmRSS");
        }
    }
    // Every file ends as a time report or a failure line.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // Successes are reported on standard output and failures on standard error, so only the sum of
    // both can reach the number of files.
    while (test_support::count_lines_with(program->out(), "Traduction de ") +
               test_support::count_lines_with(program->err(), "Échec de la traduction de ") <
           files) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << program->err();
        std::this_thread::sleep_for(50ms);
    }
    // The last removal follows its report: every input goes but those that failed.
    ASSERT_TRUE(eventually([&] {
        return static_cast<int>(list_dir(watch.path().string()).size()) ==
               test_support::count_lines_with(program->err(), "Échec de la traduction de ");
    }));
    const long rss_end = test_support::status_kib(program->pid(), "VmRSS");
    const std::string err = program->err();

    int kept = 0;
    int written = 0;
    for (int n = 0; n < files; ++n) {
        const std::string input = in(name_of(n));
        // The full path and the " : " after it keep file1.srt from also counting the lines of
        // file11.srt.
        const std::string failure = "Échec de la traduction de " + input + " : ";
        const std::string output_name = "file" + std::to_string(n) + "-fr.srt";
        // Whether the input is still there decides which outcome to check: kept means one failure
        // line and no output, gone means a complete output and no failure line.
        if (exists(input)) {
            ++kept;
            EXPECT_EQ(read_file(input), file_content(n));
            EXPECT_EQ(test_support::count_lines_with(err, failure), 1) << input;
            EXPECT_FALSE(exists(output(output_name))) << output_name;
        } else {
            ++written;
            EXPECT_EQ(read_file(output(output_name)), expected_output(n));
            EXPECT_EQ(test_support::count_lines_with(err, failure), 0) << input;
        }
    }
    EXPECT_EQ(kept + written, files);
    EXPECT_EQ(static_cast<int>(list_dir(out.path().string()).size()), written);  // no temporary or stray file
    // Each kept input was seen in this folder, so an equal count leaves no room for a stray file
    // beside them.
    EXPECT_EQ(static_cast<int>(list_dir(watch.path().string()).size()), kept);
    EXPECT_GT(kept, 0) << "the server failed no file";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their shadow memory grows by design
    // The allowance of 4 MiB is the same for any number of files. With 200, some 180 follow the
    // baseline, so a steady leak of 23 KiB per file (4140 KiB) would fail; a longer run catches
    // smaller ones.
    EXPECT_LT(rss_end, rss_start + 4096) << "resident memory grew from " << rss_start << " KiB to " << rss_end
                                         << " KiB";
#endif
    std::printf(
        "soak: %d files, %d failures injected, %d inputs kept, %d outputs written, resident %ld KiB -> %ld KiB\n",
        files, injected.load(), kept, written, rss_start, rss_end);
}

// Stops the program in mid-queue. Three cues at 60 ms each make about 180 ms per file, so thirty
// files need over five seconds and most still wait when SetUp returns.
class Burst : public Inbox {
protected:
    void SetUp() override {
        server.respond_with(FakeLibreTrad::translate_after(60ms));
        start();
        for (int n = 0; n < 30; ++n) write_file(in(name_of(n)), file_content(n));
        ASSERT_TRUE(program->wait_for_stdout("Traduction de ", kPatience, 3));
        // Three reports and a fourth detection mean that a further job has begun, so the interrupt
        // has a job to act on and not just a queue.
        ASSERT_TRUE(program->wait_for_stdout("Nouveau srt", kPatience, 4));
    }
    // The files whose job had begun.
    std::vector<int> begun() const {
        std::vector<int> numbers;
        // regex_match needs the whole line to fit; a line ending in "/file12.srt" yields 12.
        // Numbers come out in the order of the lines, so the last is the latest job begun.
        const std::regex detected("Nouveau srt détecté: .*/file([0-9]+)\\.srt");
        for (const auto& line : program->out_lines()) {
            std::smatch match;
            if (std::regex_match(line, match, detected)) numbers.push_back(std::stoi(match[1]));
        }
        return numbers;
    }
    // Called after the program has exited, when a dot file can only be a leftover and not work in
    // progress.
    void expect_no_hidden_files() const {
        for (const auto& name : list_dir(out.path().string())) EXPECT_NE(name[0], '.') << name;
    }
};

TEST_F(Burst, FirstInterruptFinishesTheJobAndLeavesTheQueue) {
    program->interrupt();
    EXPECT_EQ(program->wait_exit(kPatience), 0) << program->err();
    program->drain();
    const std::vector<int> started = begun();
    // If all thirty had begun, no queue would be left and the loop below would prove nothing about
    // waiting files.
    ASSERT_LT(started.size(), 30u);
    for (int n = 0; n < 30; ++n) {
        const bool was_started = std::find(started.begin(), started.end(), n) != started.end();
        EXPECT_EQ(exists(in(name_of(n))), !was_started) << n;
        if (was_started) {
            EXPECT_EQ(read_file(output("file" + std::to_string(n) + "-fr.srt")), expected_output(n));
        } else {
            EXPECT_EQ(read_file(in(name_of(n))), file_content(n));
        }
    }
    // One report per file begun, which includes the job that was running when the interrupt came.
    EXPECT_EQ(test_support::count_lines_with(program->out(), "Traduction de "), static_cast<int>(started.size()));
    expect_no_hidden_files();
}

TEST_F(Burst, SecondInterruptLeavesTheInterruptedInputInPlace) {
    program->interrupt();
    ASSERT_TRUE(program->wait_signal_taken(SIGINT, kPatience));  // two signals waiting together count as one
    program->interrupt();
    EXPECT_EQ(program->wait_exit(kPatience), 0) << program->err();
    program->drain();
    // The job goes on during the last second, so its report may still follow the message.
    EXPECT_NE(program->out().find("\n\nArrêt de l'application...\n"), std::string::npos) << program->out();
    const std::vector<int> started = begun();
    ASSERT_FALSE(started.empty());
    const int interrupted = started.back();
    // Without a report the job was cut short, so its input must be whole and no output may exist.
    // With one, it finished within the last second and these checks do not apply.
    if (program->out().find("Traduction de " + in(name_of(interrupted))) == std::string::npos) {
        EXPECT_EQ(read_file(in(name_of(interrupted))), file_content(interrupted));
        EXPECT_FALSE(exists(output("file" + std::to_string(interrupted) + "-fr.srt")));
    }
    expect_no_hidden_files();
    // Relies on files being taken in the order they were written: if file 3 was the last begun,
    // files 4 to 29 must be untouched.
    for (int n = interrupted + 1; n < 30; ++n) EXPECT_EQ(read_file(in(name_of(n))), file_content(n));
}

}  // namespace
}  // namespace e2e
