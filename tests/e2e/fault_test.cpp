// Faults of the server, of the files and of the disk: every input is either
// translated and removed, or kept with one line that says why, and the next file
// still goes through.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "tests/e2e/inbox.hpp"
#include "tests/support/mount.hpp"

namespace e2e {
namespace {

using Faults = Inbox;

// Each bad answer must cost one file and no more, so every failing file is followed by a good one
// under another name, which shows that the program still watches and translates.
TEST_F(Faults, ServerMisbehaviourFailsTheFileOnly) {
    struct Case {
        std::string name;
        FakeLibreTrad::Responder responder;
        std::string reason;
    };
    // The last two replies have status 200 and are valid JSON, but lack a translatedText that is a
    // string: a success status alone must not be enough.
    const std::vector<Case> cases = {
        {"never_answers.srt",
         [](const httplib::Request&, httplib::Response& response) {
             // Three times the 0.5 s limit set below, so the client gives up well before this
             // answer comes.
             std::this_thread::sleep_for(1500ms);
             response.set_content("{}", "application/json");
         },
         "n'a pas répondu à temps"},
        {"breaks_off.srt", FakeLibreTrad::break_off, "interrompue"},
        {"html_502.srt", FakeLibreTrad::reply(502, "<html><body>Bad Gateway</body></html>"), "HTTP 502"},
        {"html_503.srt", FakeLibreTrad::reply(503, "<html>Service Unavailable</html>"), "HTTP 503"},
        {"no_member.srt", FakeLibreTrad::reply(200, R"({"detectedLanguage":"en"})"), "translatedText"},
        {"not_text.srt", FakeLibreTrad::reply(200, R"({"translatedText":["a"]})"), "translatedText"},
    };
    extra_args = {"--request_timeout", "0.5"};
    start();
    // An output that was there before the failing job; the end of the test checks that the failure
    // did not touch it.
    test_support::write_output_of(in("never_answers.srt"), output("never_answers-fr.srt"), "earlier output");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.respond_with(c.responder);
        expect_failure(c.name, kTwoCues, c.reason);
        server.respond_with(FakeLibreTrad::translate_with_prefix);
        expect_translated("after_" + c.name);
    }
    // One line per failure, and nothing else.
    const std::string err = program->err();
    EXPECT_EQ(test_support::count_lines_with(err, "Échec de la traduction de "), static_cast<int>(cases.size()));
    // With six cases, six lines of failure and six line ends in all leave no room for a second
    // line about the same file.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), static_cast<std::ptrdiff_t>(cases.size())) << err;
    EXPECT_EQ(read_file(output("never_answers-fr.srt")), "earlier output");
}

TEST_F(Faults, SlowButWithinTheLimitIsFine) {
    // The opposite of the timeout case above: answers that take 300 ms under a limit of 2 s must
    // not be cut off.
    server.respond_with(FakeLibreTrad::translate_after(300ms));
    extra_args = {"--request_timeout", "2"};
    start();
    expect_translated("slow.srt");
}

TEST_F(Faults, NothingListeningThenServerBack) {
    const int port = FakeLibreTrad::unused_port();
    url = "http://127.0.0.1:" + std::to_string(port) + "/translate";
    start();
    expect_failure("a.srt", kTwoCues, "connexion impossible");
    // The program got its address at start, so the server has to come back on the same port. That
    // b.srt then passes shows that an earlier refusal to connect does not stop later files.
    FakeLibreTrad back(port);
    write_file(in("b.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("b.srt"))) << program->err();
}

TEST_F(Faults, RetriesRideOutATransientOutage) {
    // Atomic because the handler runs on the server's threads while the test reads the count.
    std::atomic<int> calls{0};
    server.respond_with([&calls](const httplib::Request& request, httplib::Response& response) {
        if (++calls <= 2) return FakeLibreTrad::reply(503, R"({"error":"overloaded"})")(request, response);
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    // Exactly as many retries as there are refusals: calls 1 and 2 get a 503, and call 3 is the
    // last attempt allowed for the first cue.
    extra_args = {"--retries", "2"};
    start();
    expect_translated("a.srt");  // after waits of about 1 s and 2 s
    // Two refusals, then one successful request for each of the two cues.
    EXPECT_EQ(calls, 4);
    // An outage that the retries overcome is not reported as an error.
    EXPECT_EQ(program->err(), "");
}

TEST_F(Faults, RetriesWaitAsLongAsTheServerAsks) {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    server.respond_with([&](const httplib::Request& request, httplib::Response& response) {
        std::size_t count = 0;
        {
            // The lock covers only the list, and the count is copied out so that the answer is
            // sent without holding it.
            std::lock_guard lock(mutex);
            arrivals.push_back(std::chrono::steady_clock::now());
            count = arrivals.size();
        }
        if (count == 1) {
            response.set_header("Retry-After", "2");
            return FakeLibreTrad::reply(429, R"({"error":"slow down"})")(request, response);
        }
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    extra_args = {"--retries", "1"};
    start();
    expect_translated("a.srt");
    std::lock_guard lock(mutex);
    // The refused request, its retry, and the request for the second cue.
    ASSERT_EQ(arrivals.size(), 3u);
    // The 100 ms below the requested 2 s are slack for timing, and still far above the plain
    // backoff.
    EXPECT_GE(arrivals[1] - arrivals[0], 1900ms) << "the backoff alone would have waited about a second";
}

TEST_F(Faults, SelfSignedCertificateIsRefused) {
    test_support::TempDir keys;
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        (keys / "key.pem") + " -out " + (keys / "cert.pem") + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
    httplib::SSLServer tls((keys / "cert.pem").c_str(), (keys / "key.pem").c_str());
    std::atomic<int> answered{0};
    tls.Post(".*", [&answered](const httplib::Request& request, httplib::Response& response) {
        ++answered;
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    // Binding comes before the thread starts because the URL needs the port number.
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&tls] { tls.listen_after_bind(); });
    url = "https://127.0.0.1:" + std::to_string(port) + "/translate";
    start();
    expect_failure("a.srt", kTwoCues, "certificat");
    expect_failure("b.srt", kTwoCues, "certificat");  // still watching
    // The connection must end at the handshake, before any subtitle text is sent.
    EXPECT_EQ(answered, 0);
    // stop() makes listen_after_bind() return; without it the join below would wait forever.
    tls.stop();
    serving.join();
}

// A file that cannot be read fails alone; text that no cue takes up is kept.
TEST_F(Faults, BadFilesFailAloneAndUnreadTextIsKept) {
    start();
    // 0xE9 announces a three-byte UTF-8 character, but the "j" after it is not a continuation
    // byte.
    expect_failure("latin1.srt", "1\n" + kTime + "\nD\xE9j\xE0 vu\n\n", "iconv");
    // These are the first two bytes of a three-byte character, so the file ends in the middle of
    // it.
    expect_failure("cut.srt", "1\n" + kTime + "\n\xE2\x82", "UTF-8");
    // An overlong form: C1 BF would decode to 0x7F, which UTF-8 must write as one byte.
    expect_failure("overlong.srt", "1\n" + kTime + "\n\xC1\xBF\n\n", "UTF-8");
    // The literal is split so that the "1" is not read as part of the hex escape before it. The
    // length 6 is given because the text holds NUL bytes, at which a plain C string would end.
    expect_failure("utf16.srt",
                   std::string("\xFF\xFE"
                               "1\0\n\0",
                               6),
                   "UTF-8");
    expect_translated("fine.srt");

    // The last cue has no line end at all; a stray line sits between the cues.
    write_file(in("odd.srt"), "1\n" + kTime + "\nHello\n\nstray\n\n2\n" + kTime2 + "\nBye");
    ASSERT_TRUE(translated(in("odd.srt"))) << program->out() << program->err();
    ASSERT_TRUE(program->wait_for_stderr("stray", kPatience));
    EXPECT_EQ(read_file(output("odd-fr.srt")), kTwoCuesTranslated);
    // The input stays byte for byte, since removing it would lose the stray line, which the output
    // does not hold.
    EXPECT_EQ(read_file(in("odd.srt")), "1\n" + kTime + "\nHello\n\nstray\n\n2\n" + kTime2 + "\nBye");
}

TEST_F(Faults, AMissingOutputFolderFailsBeforeAnyRequest) {
    start();
    // Removed after the start, so it is the job itself that has to notice the missing folder.
    std::filesystem::remove(out.path());
    write_file(in("a.srt"), kTwoCues);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("a.srt"), kPatience));
    EXPECT_NE(program->err().find("écriture de " + output("a-fr.srt") + " impossible : le dossier " +
                                  out.path().string() + " n'existe pas"),
              std::string::npos)
        << program->err();
    EXPECT_TRUE(server.requests().empty()) << "found before the server was asked";
    EXPECT_EQ(read_file(in("a.srt")), kTwoCues);

    std::filesystem::create_directory(out.path());
    expect_translated("b.srt");
    // The failed a.srt is not taken up again just because the folder is back, and no temporary
    // file remains.
    EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{"b-fr.srt"});
}

// Removed while it waits behind another: there is nothing to take, and nothing is said.
TEST_F(Faults, AFileThatVanishesBeforeItsTurn) {
    // first.srt's answers wait until gone.srt is gone, however slow the machine.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared so that it lives as long as the handler, even if a failed assertion ends
    // the test early. The loop gives up after 2000 × 5 ms, about 10 s, so that a request cannot
    // hang for good.
    server.respond_with([release](const httplib::Request& request, httplib::Response& response) {
        for (int i = 0; i < 2000 && !release->load(); ++i) std::this_thread::sleep_for(5ms);
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    start();
    write_file(in("first.srt"), kTwoCues);
    ASSERT_TRUE(program->wait_for_stdout("Nouveau srt détecté: " + in("first.srt"), kPatience));
    write_file(in("gone.srt"), kTwoCues);
    // The removal must come after the notice was read; otherwise the program might never have
    // queued the file, and the test would prove nothing.
    ASSERT_TRUE(program->wait_notices_read());  // noticed, and waiting behind first.srt
    std::filesystem::remove(in("gone.srt"));
    release->store(true);
    ASSERT_TRUE(translated(in("first.srt")));
    // A later file that went through shows that the turn of gone.srt has passed, which gives the
    // checks for absence below their meaning.
    expect_translated("next.srt");
    EXPECT_FALSE(exists(output("gone-fr.srt")));
    EXPECT_EQ(program->out().find("gone.srt"), std::string::npos) << program->out();
    EXPECT_EQ(program->err(), "");
}

TEST_F(Faults, ReadOnlyOrFullOutputFolderLeavesNoTrace) {
    // A read-only mount refuses writes even to root, which permission bits would not.
    test_support::TmpfsMount read_only(out.path().string(), 64 * 1024, /*read_only=*/true);
    if (!read_only.mounted()) GTEST_SKIP() << read_only.why_not();
    start();
    expect_failure("a.srt", kTwoCues, output("a-fr.srt"));
    EXPECT_TRUE(list_dir(out.path().string()).empty());
}

TEST_F(Faults, FullDiskLeavesNoPartialOutput) {
    test_support::TmpfsMount small(out.path().string(), 64 * 1024);
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    write_file(output("a-fr.srt"), "earlier output");
    // Fill the disk to the last block.
    {
        std::ofstream filler(output("filler"), std::ios::binary);
        const std::string block(4096, 'x');
        // The flush is part of the condition because a buffered write can succeed with the disk
        // already full; the loop ends at the first block that does not fit.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    start();
    std::string big;
    // The text lines alone make 200 × 31 = 6200 bytes, more than one block of 4096.
    for (int i = 1; i <= 200; ++i) big += std::to_string(i) + "\n" + kTime + "\nA line of text to fill a disk\n\n";
    expect_failure("a.srt", big, output("a-fr.srt"));
    // The old output must still be whole, so the new one cannot have been written over it before
    // it was complete; the listing below rules out a leftover temporary file.
    EXPECT_EQ(read_file(output("a-fr.srt")), "earlier output");
    EXPECT_EQ(list_dir(out.path().string()), (std::set<std::string>{"a-fr.srt", "filler"}));

    // Once space is free, the same process must succeed without a restart.
    std::filesystem::remove(output("filler"));
    expect_translated("b.srt");
}

}  // namespace
}  // namespace e2e
