#include "translation/job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/support/fake_server.hpp"
#include "tests/support/files.hpp"
#include "translation/reading.hpp"
#include "translation/translator.hpp"

namespace translation {
namespace {

using test_support::exists;
using test_support::FakeLibreTrad;
using test_support::list_dir;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string kTime = "00:00:01,000 --> 00:00:02,500";
const std::string kTime2 = "00:00:03,000 --> 00:00:04,000";

TEST(OutputName, FollowsTheNamingRules) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"/srv/in/Episode1.srt", "fr", "Episode1-fr.srt"},
        {"in/Episode1.en.srt", "fr", "Episode1.en-fr.srt"},
        {"/srv/in/.srt", "fr", ".srt-fr.srt"},
        {"/srv/in/..srt", "fr", "..srt-fr.srt"},
        {"Film.srt", "pt-BR", "Film-pt-BR.srt"},
    };
    for (const auto& [path, target, name] : cases) EXPECT_EQ(output_file_name(path, target), name) << path;
    EXPECT_EQ(output_file_path("/srv/out", "a-fr.srt"), "/srv/out/a-fr.srt");
    EXPECT_EQ(output_file_path("/srv/out/", "a-fr.srt"), "/srv/out/a-fr.srt");
    EXPECT_EQ(output_file_path("", "a-fr.srt"), "a-fr.srt");
}

class Job : public testing::Test {
protected:
    // Runs the job on `content`; returns what it printed on standard output.
    std::string run(const std::string& content, const std::string& name = "Episode1.srt") {
        input = in / name;
        write_file(input, content);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            process_file(input, {out.path().string(), {server.url(), "en", "fr"}, reading}, translator);
        } catch (...) {
            err = testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            throw;
        }
        err = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }
    std::string output() const { return out / "Episode1-fr.srt"; }

    TempDir in;
    TempDir out;
    FakeLibreTrad server;
    CueTranslator translator;
    ReadingSettings reading;
    std::string input;
    std::string err;
};

TEST_F(Job, TranslatesEveryCueWritesReportsAndRemoves) {
    const std::string printed = run("1\n" + kTime + "\n<i>Hello</i>\nworld\n\n2\n" + kTime2 + "\n\n\n");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);  // the empty cue is sent too
    EXPECT_EQ(requests[0].body, R"({"q":"<i>Hello</i> world","source":"en","target":"fr"})");
    EXPECT_EQ(requests[1].body, R"({"q":"","source":"en","target":"fr"})");
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/translate");
        EXPECT_EQ(r.content_type, "application/json");
        EXPECT_EQ(r.remote_port, requests[0].remote_port) << "one kept-alive connection";
    }
    EXPECT_EQ(read_file(output()), "1\n" + kTime + "\nFR Hello world\n\n2\n" + kTime2 + "\nFR \n\n");
    EXPECT_FALSE(exists(input));
    EXPECT_TRUE(std::regex_match(printed, std::regex("Traduction de " + input + " en [0-9]+\\.[0-9]{2} seconds\n")))
        << printed;
    EXPECT_EQ(err, "");
}

TEST_F(Job, UsesTheAnswerWhateverTheStatusAndCleansIt) {
    server.respond_with(FakeLibreTrad::reply(500, R"({"translatedText":"\n<b>Un</b>\r\n\r\ndeux *i>\n"})"));
    run("1\n" + kTime + "\nOne two\n\n");
    EXPECT_EQ(read_file(output()), "1\n" + kTime + "\nUn\ndeux \n\n");
}

TEST_F(Job, EmptyFileGivesEmptyOutputWithoutAnyRequest) {
    run("\n \n");
    EXPECT_EQ(read_file(output()), "");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(exists(input));
}

TEST_F(Job, KeepsTheInputWhenTextWasNotTakenUp) {
    run("1\n" + kTime + "\nA\n\nstray words\n\n2\n" + kTime2 + "\nB\n\n");
    EXPECT_EQ(read_file(output()), "1\n" + kTime + "\nFR A\n\n2\n" + kTime2 + "\nFR B\n\n");
    EXPECT_TRUE(exists(input));
    EXPECT_NE(err.find("ligne 5 « stray words »"), std::string::npos) << err;
    EXPECT_NE(err.find(input), std::string::npos) << err;
}

// Every failure leaves the input where it was and any earlier output as it was.
struct FailureCase {
    std::string name;
    std::string input;
    FakeLibreTrad::Responder responder;
    std::vector<std::string> message_parts;
};

TEST_F(Job, FailuresLeaveInputAndOutputAlone) {
    const std::string two_cues = "1\n" + kTime + "\nA\n\n2\n" + kTime2 + "\nB\n\n";
    const std::vector<FailureCase> cases = {
        {"error member", two_cues, FakeLibreTrad::reply(400, R"({"error":"fr is not supported"})"),
         {"sous-titre 1", "HTTP 400", "fr is not supported"}},
        {"html page", two_cues, FakeLibreTrad::reply(502, "<html>Bad Gateway</html>"),
         {"HTTP 502", "JSON", "Bad Gateway"}},
        {"no translatedText", two_cues, FakeLibreTrad::reply(200, R"({"other":1})"), {"translatedText"}},
        {"translatedText not a string", two_cues, FakeLibreTrad::reply(200, R"({"translatedText":3})"),
         {"translatedText"}},
        {"second cue fails",
         two_cues,
         [](const httplib::Request& request, httplib::Response& response) {
             if (request.body.find("\"B\"") != std::string::npos) return FakeLibreTrad::reply(503, "{}")(request, response);
             FakeLibreTrad::translate_with_prefix(request, response);
         },
         {"sous-titre 2 (n° 2 sur 2)", "HTTP 503"}},
        {"not utf-8", "1\n" + kTime + "\nCaf\xE9\n\n", FakeLibreTrad::translate_with_prefix, {"UTF-8", "iconv"}},
        {"no cue", "just some words\n", FakeLibreTrad::translate_with_prefix, {"ligne 1 « just some words »"}},
        {"no cue, one huge line", std::string(100000, 'w') + "\n", FakeLibreTrad::translate_with_prefix,
         {"ligne 1 « " + std::string(80, 'w') + "… »"}},
        {"most timing lines not read",
         "1\n" + kTime + "\nA\n\n2\n" + kTime2 + " X1:1\nB\n\n3\n" + kTime2 + " X1:1\nC\n\n",
         FakeLibreTrad::translate_with_prefix,
         {"plus de la moitié des lignes de temps ne sont pas lues", "1 sous-titre lu, 2 lignes de temps",
          "L'option --lenient lirait tout le fichier"}},
        {"utf-16",
         "\xFF\xFE"
         "1\0\n\0",
         FakeLibreTrad::translate_with_prefix,
         {"UTF-16LE", "--input_encoding auto"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(output(), "earlier output");
        server.respond_with(c.responder);
        try {
            run(c.input);
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            for (const auto& part : c.message_parts) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        EXPECT_TRUE(exists(input));
        EXPECT_EQ(read_file(output()), "earlier output");
        EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{"Episode1-fr.srt"});
    }
}

TEST_F(Job, RefusesAFileMostlyUnreadBeforeAnyRequest) {
    const std::string positions = " X1:40 X2:600 Y1:20 Y2:50";
    EXPECT_THROW(run("1\n" + kTime + positions + "\nA\n\n2\n" + kTime2 + positions + "\nB\n\n"), InputError);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(exists(input));
    EXPECT_TRUE(list_dir(out.path().string()).empty());
}

// A timing line taken into the text of the cue before is not read as one: the input stays.
TEST_F(Job, KeepsTheInputWhenATimingLineIsTakenIntoText) {
    run("1\n" + kTime + "\nA\n2\n" + kTime2 + "\nB\n\n");
    EXPECT_EQ(read_file(output()), "1\n" + kTime + "\nFR A 2 " + kTime2 + " B\n\n");
    EXPECT_TRUE(exists(input));
    EXPECT_NE(err.find("1 sous-titre lu, 1 ligne de temps vue mais non lue (ligne 5 « "), std::string::npos)
        << err;
    EXPECT_NE(err.find("L'option --lenient lirait tout le fichier (2 sous-titres)."), std::string::npos) << err;
}

TEST_F(Job, ReadsVariantsAndOtherEncodingsWhenAsked) {
    reading = {"auto", true};
    const std::string latin1 =
        "1\n00:00:01.5 --> 00:00:02,5 X1:1\nCaf\xE9, cr\xE8me, th\xE9, g\xE2teau, \xE9t\xE9\n\n"
        "00:00:03 --> 00:00:04\nA\n\nB\n";
    run(latin1);
    EXPECT_EQ(read_file(output()),
              "1\n00:00:01,500 --> 00:00:02,500\nFR Caf\xC3\xA9, cr\xC3\xA8me, th\xC3\xA9, "
              "g\xC3\xA2teau, \xC3\xA9t\xC3\xA9\n\n2\n00:00:03,000 --> 00:00:04,000\nFR A B\n\n");
    EXPECT_FALSE(exists(input));
    EXPECT_TRUE(err.starts_with("Encodage de " + input + " : ")) << err;
    EXPECT_NE(err.find("deviné d'après son contenu ; texte converti en UTF-8\n"), std::string::npos) << err;
}

// The same film in Windows-1252 and in UTF-8 gives the same file.
TEST_F(Job, TwinsInOtherEncodingsGiveTheSameOutput) {
    const std::filesystem::path corpus = SRT_CORPUS_DIR;
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    reading = {"auto", false};
    run(read_file(corpus / "byroot__pysrt/utf-8.srt"));
    const std::string from_utf8 = read_file(output());
    run(read_file(corpus / "byroot__pysrt/windows-1252.srt"));
    EXPECT_EQ(read_file(output()), from_utf8);
    EXPECT_EQ(std::count(from_utf8.begin(), from_utf8.end(), '\n'), 1332 * 4);
    EXPECT_FALSE(exists(input));
}

TEST_F(Job, UnreachableServerOrMissingFolderFails) {
    const std::string content = "1\n" + kTime + "\nA\n\n";
    write_file(in / "a.srt", content);
    EXPECT_THROW(process_file(in / "a.srt", {out.path().string(), {"http://127.0.0.1:1/translate", "en", "fr"}, {}}, translator),
                 std::exception);
    EXPECT_THROW(process_file(in / "a.srt", {out / "missing", {server.url(), "en", "fr"}, {}}, translator), std::exception);
    EXPECT_THROW(process_file(in / "a.srt", {out.path().string(), {"ftp://127.0.0.1/x", "en", "fr"}, {}}, translator), std::exception);
    EXPECT_EQ(read_file(in / "a.srt"), content);
    EXPECT_TRUE(list_dir(out.path().string()).empty());
}

}  // namespace
}  // namespace translation
