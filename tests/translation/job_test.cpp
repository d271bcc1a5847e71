/*
 * Runs process_file on real files in temporary folders, against a local server that answers in
 * place of a translation service, and checks what it leaves behind. The Job fixture holds both the
 * knobs and the results: a test sets its members and the server's answer, calls run(), then looks
 * at the output file, the fate of the input, the requests received, the progress and the captured
 * output. Knobs have to be set before run(), which reads them through settings() on each call. The
 * first test stands apart: it asks outputs_up_to_date alone, with modification times and extended
 * attributes set by hand.
 */
#include "translation/job.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "encoding/reading.hpp"
#include "tests/support/fake_server.hpp"
#include "tests/support/files.hpp"
#include "translation/output_place.hpp"
#include "translation/translator.hpp"

namespace translation {
namespace {

using test_support::exists;
using test_support::FakeLibreTrad;
using test_support::list_dir;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Already in the form the outputs are written in, so an expected output can reuse the same
// constant as its input.
const std::string kTime = "00:00:01,000 --> 00:00:02,500";
const std::string kTime2 = "00:00:03,000 --> 00:00:04,000";

// Into French, through the server at `url`.
JobSettings into_french(const std::string& output_folder, const std::string& url) {
    JobSettings settings;
    settings.output_folder = output_folder;
    // Filled by position: the URL, then the source language. The fixture's settings() puts its own
    // language and targets over these.
    settings.service = {url, "en", {}, {}};
    settings.target_langs = {"fr"};
    return settings;
}

// Whether an input's outputs are up to date: by the state of the input they
// record, and by the clocks for an output without it (an older version's).
TEST(OutputsUpToDate, TheRecordedStateOfTheInputDecides) {
    const TempDir folder;
    const std::string input = folder / "a.srt";
    const std::string output = folder / "a-fr.srt";
    JobSettings settings;
    // The output is looked for in the input's own folder, so no output folder is set; a.srt with
    // the target fr gives a-fr.srt.
    settings.beside_input = true;
    settings.target_langs = {"fr"};
    const auto set_mtime = [](const std::string& path, long seconds_from_now) {
        // The first entry is the access time, left alone by UTIME_OMIT; the second is the
        // modification time. A failed ASSERT_EQ leaves this lambda only, not the test.
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + seconds_from_now, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // Reads the file at the moment of the call, so it has to come after the input is written and
    // its time set: the state recorded is then the one outputs_up_to_date finds.
    const auto state_now = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(input.c_str(), &info), 0);
        return input_state(platform::identity_of(info));
    };
    // One input and one output, with their ages and the marks put on the output. An empty optional
    // means that the mark is not written at all, which differs from a mark with a wrong value.
    struct Case {
        const char* what;
        long input_age;   // seconds from now, of the input's modification time
        long output_age;  // of the output's
        std::optional<std::string> source;
        std::optional<bool> state;  // recorded: the input's present one, or an earlier one
        bool up_to_date;
        bool copied = false;  // the state recorded with another inode, as a copy's output holds
    };
    // Stands for an input that still exists under another name. The two rows that use it have a
    // recorded state that points the wrong way, false with a newer output and true with an older
    // one, to show that the clocks decide there.
    const std::string other = folder / "other.srt";
    write_file(other, "still there");
    // The original of a library copied with `cp -a`: its outputs came with the copy.
    std::filesystem::create_directory(folder / "original");
    // Same file name as the input, in another folder: this is what makes an output count as copied
    // along with its input, so that the recorded state decides. The b.srt made below has another
    // name, and its row falls back to the clocks.
    const std::string original = folder / "original/a.srt";
    write_file(original, "still there");
    const std::string other_name = folder / "original/b.srt";
    write_file(other_name, "still there");
    // The table is built before a.srt is first written, so input_identity gets a path that has no
    // file yet. The gone.srt of the fourth row is not created at any point.
    const std::vector<Case> cases = {
        {"recorded, dated in the future", 3600, 0, input_identity(input), true, true},
        {"recorded, output older", 0, -3600, input_identity(input), true, true},
        {"rewritten since, output newer", -3600, 0, input_identity(input), false, false},
        {"recorded for an input gone", 0, -3600, std::string(folder / "gone.srt"), true, true},
        {"for another input still there, newer", -3600, 0, other, false, true},
        {"for another input still there, older", 0, -3600, other, true, false},
        {"an old mark without state, newer", -3600, 0, input_identity(input), std::nullopt, true},
        {"an old mark without state, older", 0, -3600, input_identity(input), std::nullopt, false},
        {"no mark, newer", -3600, 0, std::nullopt, std::nullopt, true},
        {"copied with its input, unchanged, output older", 0, -3600, original, true, true, true},
        {"copied with its input, rewritten since, output newer", -3600, 0, original, false, false, true},
        {"copied with its input, its inode alike", 0, -3600, original, true, true},
        {"for another name in another folder, older", 0, -3600, other_name, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the output drops its extended attributes with it, so no mark passes from one
        // case to the next. On the first round there is nothing to remove, which is not an error.
        std::filesystem::remove(output);
        write_file(input, "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n");
        // With no output in place the answer is no, whatever the case says about ages and marks.
        EXPECT_FALSE(outputs_up_to_date(input, settings));
        write_file(output, "out");
        set_mtime(input, c.input_age);
        set_mtime(output, c.output_age);
        // Setting an attribute does not touch the modification time, so the ages given just above
        // still hold. A file system without user attributes skips the whole test, not this case
        // alone.
        if (c.source && ::setxattr(output.c_str(), kSourceMark, c.source->data(), c.source->size(), 0) != 0)
            GTEST_SKIP() << "no user extended attributes here";
        if (c.state) {
            std::string state = *c.state ? state_now() : "1 2 3";
            // Replaces the first field, the inode, and keeps the rest from the first space on: "77
            // 5 6" would become "1 5 6". The row must still count as up to date when the file name
            // matches, since a copy gets a new inode.
            if (c.copied) state = "1" + state.substr(state.find(' '));
            ASSERT_EQ(::setxattr(output.c_str(), kInputStateMark, state.data(), state.size(), 0), 0);
        }
        EXPECT_EQ(outputs_up_to_date(input, settings), c.up_to_date);
    }
}

// GoogleTest builds a new fixture for each test, with new folders and a new server, so knobs
// changed in one test do not reach another. Within one test they last from one run() to the next.
class Job : public testing::Test {
protected:
    // Builds the settings anew from the members on each call, so a loop can change a knob between
    // two runs. The targets and the source language replace those that into_french puts in.
    JobSettings settings() const {
        JobSettings settings = into_french(out.path().string(), server.url());
        settings.target_langs = targets;
        settings.service.layout.sentences = sentences;
        settings.service.layout.max_line_length = max_line_length;
        settings.reading = reading;
        settings.service.source_lang = source_lang;
        return settings;
    }

    // Runs the job on `content`, which it must not print anything about.
    JobResult run(const std::string& content, const std::string& name = "Episode1.srt") {
        // Kept in a member so that tests can check the file after the job, and so that a server
        // answer can change it during the job.
        input = in / name;
        write_file(input, content);
        // GoogleTest allows one capture of a stream at a time, so each capture begun here has to
        // be ended on both ways out of this method.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Optional because the result is assigned inside the try block and returned after it; the
        // dereference below is reached only when process_file has returned.
        std::optional<JobResult> result;
        try {
            result = process_file(
                input, settings(), translator,
                [this](std::size_t done, std::size_t total, std::size_t) { progress.emplace_back(done, total); });
        } catch (...) {
            // Ends the captures before the exception goes on. Otherwise the next run() of the same
            // test would begin a second capture, and the tests that expect a failure could not
            // look at `printed`.
            printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
            throw;
        }
        printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        return *result;
    }
    // Goes with the default name and the default target; a test that changes either has to build
    // its own path.
    std::string output() const { return out / "Episode1-fr.srt"; }

    TempDir in;
    TempDir out;
    FakeLibreTrad server;
    CueTranslator translator;
    ReadingSettings reading;
    std::string source_lang = "en";
    std::vector<std::string> targets = {"fr"};
    bool sentences = false;
    std::size_t max_line_length = 0;
    std::string input;
    std::string printed;
    // Pairs of cues done and total, in the order of the calls. run() does not clear them, so a
    // test that compares the whole list runs the job once.
    std::vector<std::pair<std::size_t, std::size_t>> progress;
};

TEST_F(Job, TranslatesEveryCueWritesAndRemovesWithoutAWord) {
    const JobResult result = run("1\n" + kTime + "\n<i>Hello</i>\nworld\n\n2\n" + kTime2 + "\n\n\n");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);  // the empty cue is not sent: servers refuse an empty text
    // The two lines of the cue are joined by a space into one text, and its tags are sent along.
    EXPECT_EQ(requests[0].body, R"({"q":"<i>Hello</i> world","source":"en","target":"fr"})");
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/translate");
        EXPECT_EQ(r.content_type, "application/json");
        EXPECT_EQ(r.remote_port, requests[0].remote_port) << "one kept-alive connection";
    }
    // The tags that come back are removed, and the empty cue keeps its number and timing, so the
    // output has as many cues as the input.
    EXPECT_EQ(read_file(output()), "1\n" + kTime + "\nFR Hello world\n\n2\n" + kTime2 + "\n\n\n");
    EXPECT_FALSE(exists(input));
    EXPECT_EQ(result.output_paths, std::vector<std::string>{output()});
    EXPECT_EQ(result.input, InputFate::removed);
    EXPECT_GT(result.elapsed.count(), 0);
    EXPECT_FALSE(result.untaken);
    // The first call comes with nothing done. The empty cue counts in the total and moves the
    // progress on, although only one request was sent.
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(printed, "");  // the caller reports
}

TEST_F(Job, CleansTheAnswer) {
    // The raw string leaves the escapes to the JSON parser. The break at the start goes, the
    // double CRLF becomes one line break, since a blank line would end the cue in the file, and
    // the broken tag "*i>" goes but leaves the space before it.
    server.respond_with(FakeLibreTrad::reply(200, R"({"translatedText":"\n<b>Un</b>\r\n\r\ndeux *i>\n"})"));
    run("1\n" + kTime + "\nOne two\n\n");
    EXPECT_EQ(read_file(output()), "1\n" + kTime + "\nUn\ndeux \n\n");
}

// An empty or blank file fails and stays: its empty output would replace a good one.
TEST_F(Job, AnEmptyFileFailsAndStaysWithoutAnyRequest) {
    // Nothing at all, blank lines, and a byte order mark with a line ending: each of them holds no
    // text to read.
    for (const std::string blank : {"", "\n \n", "\xEF\xBB\xBF\r\n"}) {
        EXPECT_THROW(run(blank), encoding::InputError);
        EXPECT_FALSE(exists(output()));
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(exists(input));
    }
}

TEST_F(Job, KeepsTheInputWhenTextWasNotTakenUp) {
    const JobResult result = run("1\n" + kTime + "\nA\n\nstray words\n\n2\n" + kTime2 + "\nB\n\n");
    EXPECT_EQ(read_file(output()), "1\n" + kTime + "\nFR A\n\n2\n" + kTime2 + "\nFR B\n\n");
    EXPECT_TRUE(exists(input));
    EXPECT_EQ(result.input, InputFate::kept_untaken_text);
    // Both optionals are checked with an ASSERT because the next lines dereference them.
    ASSERT_TRUE(result.untaken && result.untaken->first_untaken);
    EXPECT_EQ(result.untaken->first_untaken->number, 5u);
    EXPECT_EQ(result.untaken->first_untaken->content, "stray words");
    EXPECT_EQ(result.untaken->cues, 2u);
    EXPECT_EQ(printed, "");
}

TEST_F(Job, TheLongestNamesAreTranslated) {
    const std::string name = std::string(246, 'n') + ".srt";  // 250 bytes, and 253 for its output
    const JobResult result = run("1\n" + kTime + "\nA\n\n", name);
    EXPECT_EQ(result.output_paths, std::vector<std::string>{out / (std::string(246, 'n') + "-fr.srt")});
    EXPECT_EQ(read_file(result.output_paths.at(0)), "1\n" + kTime + "\nFR A\n\n");
    // The output alone is in the folder: nothing used while writing it is left under another name.
    EXPECT_EQ(list_dir(out.path().string()).size(), 1u);
    EXPECT_FALSE(exists(input));
}

// A file rewritten or replaced while it is translated: the version read is
// translated, and whatever stands at its path afterwards is left alone.
TEST_F(Job, KeepsAnInputThatChangedDuringTheJob) {
    const std::string content = "1\n" + kTime + "\nA\n\n";
    const std::string later = "1\n" + kTime + "\nLater\n\n";
    // `meanwhile` runs inside the server's answer, that is after the job has read the file, since
    // the request carries its text, and before the job decides what to do with the input.
    struct Case {
        std::string name;
        std::function<void()> meanwhile;
        InputFate fate;
    };
    // The lambdas take `input` through the fixture when they are called, by which time run() has
    // set it.
    const std::vector<Case> cases = {
        {"rewritten in place", [&] { write_file(input, later); }, InputFate::changed},
        {"replaced by a rename",
         [&] {
             // Written beside the input and then renamed over it, so the path leads to another
             // file instead of the same one with other content.
             write_file(in / "staged", later);
             std::filesystem::rename(in / "staged", input);
         },
         InputFate::changed},
        {"removed", [&] { std::filesystem::remove(input); }, InputFate::removed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The content has one cue, hence one request, so the change happens once in each run.
        server.respond_with([&](const httplib::Request& request, httplib::Response& response) {
            c.meanwhile();
            FakeLibreTrad::translate_with_prefix(request, response);
        });
        const JobResult result = run(content);
        EXPECT_EQ(result.input, c.fate);
        // Holds the text read at the start, not the later one, even where the input has changed
        // since.
        EXPECT_EQ(read_file(output()), "1\n" + kTime + "\nFR A\n\n");
        if (c.fate == InputFate::changed) {
            EXPECT_EQ(read_file(input), later);
        }
    }
}

// Every failure leaves the input where it was and any earlier output as it was.
struct FailureCase {
    // A responder that translates well is given to the rows that should fail while the input is
    // read. The error has to contain every string of `message_parts`, whatever its type.
    std::string name;
    std::string input;
    FakeLibreTrad::Responder responder;
    std::vector<std::string> message_parts;
};

TEST_F(Job, FailuresLeaveInputAndOutputAlone) {
    const std::string two_cues = "1\n" + kTime + "\nA\n\n2\n" + kTime2 + "\nB\n\n";
    // The row on timing lines has three of them, two ending in X1:1 and so not read: 2 of 3 is
    // more than half, and the file is refused although one cue was read.
    const std::vector<FailureCase> cases = {
        {"error member",
         two_cues,
         FakeLibreTrad::reply(400, R"({"error":"fr is not supported"})"),
         {"sous-titre 1", "HTTP 400", "fr is not supported"}},
        {"html page",
         two_cues,
         FakeLibreTrad::reply(502, "<html>Bad Gateway</html>"),
         {"HTTP 502", "JSON", "Bad Gateway"}},
        {"no translatedText", two_cues, FakeLibreTrad::reply(200, R"({"other":1})"), {"translatedText"}},
        {"translatedText not a string",
         two_cues,
         FakeLibreTrad::reply(200, R"({"translatedText":3})"),
         {"translatedText"}},
        {"second cue fails",
         two_cues,
         [](const httplib::Request& request, httplib::Response& response) {
             // The quotes in the search pick out the JSON value "B", so the first cue gets its
             // translation and the job fails with half of the work done.
             if (request.body.find("\"B\"") != std::string::npos)
                 return FakeLibreTrad::reply(503, "{}")(request, response);
             FakeLibreTrad::translate_with_prefix(request, response);
         },
         {"sous-titre 2 (n° 2 sur 2)", "HTTP 503"}},
        {"not utf-8", "1\n" + kTime + "\nCaf\xE9\n\n", FakeLibreTrad::translate_with_prefix, {"UTF-8", "iconv"}},
        {"no cue", "just some words\n", FakeLibreTrad::translate_with_prefix, {"ligne 1 « just some words »"}},
        {"no cue, one huge line",
         std::string(100000, 'w') + "\n",
         FakeLibreTrad::translate_with_prefix,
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
        // Each case starts with an output already there, which must come through the failure with
        // its content unchanged.
        test_support::write_output_of(in / "Episode1.srt", output(), "earlier output");
        server.respond_with(c.responder);
        try {
            run(c.input);
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            for (const auto& part : c.message_parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        EXPECT_TRUE(exists(input));
        EXPECT_EQ(read_file(output()), "earlier output");
        // One name in the folder means that no half-written file stays behind either.
        EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{"Episode1-fr.srt"});
    }
}

TEST_F(Job, RefusesAFileMostlyUnreadBeforeAnyRequest) {
    // Both timing lines end in positions, so neither is read. The count is known from the file
    // itself, which is why no request goes out.
    const std::string positions = " X1:40 X2:600 Y1:20 Y2:50";
    EXPECT_THROW(run("1\n" + kTime + positions + "\nA\n\n2\n" + kTime2 + positions + "\nB\n\n"), encoding::InputError);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(exists(input));
    EXPECT_TRUE(list_dir(out.path().string()).empty());
}

// A timing line taken into the text of the cue before is not read as one: the input stays.
TEST_F(Job, KeepsTheInputWhenATimingLineIsTakenIntoText) {
    // No blank line ends the first cue, so "2", the timing line and "B" become its text. One cue
    // is read and one timing line is not, exactly half and no more than that, so the job goes on,
    // unlike the refused files above.
    const JobResult result = run("1\n" + kTime + "\nA\n2\n" + kTime2 + "\nB\n\n");
    EXPECT_EQ(read_file(output()), "1\n" + kTime + "\nFR A 2 " + kTime2 + " B\n\n");
    EXPECT_TRUE(exists(input));
    EXPECT_EQ(result.input, InputFate::kept_untaken_text);
    ASSERT_TRUE(result.untaken);
    const std::string err = encoding::describe_reading(*result.untaken);
    EXPECT_NE(err.find("1 sous-titre lu, 1 ligne de temps vue mais non lue (ligne 5 « "), std::string::npos) << err;
    EXPECT_NE(err.find("L'option --lenient lirait tout le fichier (2 sous-titres)."), std::string::npos) << err;
}

TEST_F(Job, ReadsVariantsAndOtherEncodingsWhenAsked) {
    // Guesses the encoding and reads leniently. The source language set next takes part in the
    // guess, as the reason checked below says.
    reading = {"auto", true};
    source_lang = "fr";
    // The fraction ".5" must become ",500", the position after the timing must go, and the second
    // cue has no number, no fraction and a blank line inside its text. The output numbers it 2 and
    // joins its text as "A B".
    const std::string latin1 =
        "1\n00:00:01.5 --> 00:00:02,5 X1:1\nCaf\xE9, cr\xE8me, th\xE9, g\xE2teau, \xE9t\xE9\n\n"
        "00:00:03 --> 00:00:04\nA\n\nB\n";
    const JobResult result = run(latin1);
    EXPECT_EQ(read_file(output()),
              "1\n00:00:01,500 --> 00:00:02,500\nFR Caf\xC3\xA9, cr\xC3\xA8me, th\xC3\xA9, "
              "g\xC3\xA2teau, \xC3\xA9t\xC3\xA9\n\n2\n00:00:03,000 --> 00:00:04,000\nFR A B\n\n");
    EXPECT_FALSE(exists(input));
    // Only the presence of a name is checked, so the test does not depend on which encoding is
    // guessed.
    EXPECT_FALSE(result.encoding.encoding.empty());
    EXPECT_EQ(result.encoding.reason, "deviné d'après son contenu et la langue source fr (français)");
    EXPECT_TRUE(result.encoding.converted);
}

// The same film in Windows-1252 and in UTF-8 gives the same file.
TEST_F(Job, TwinsInOtherEncodingsGiveTheSameOutput) {
    const std::filesystem::path corpus = SRT_CORPUS_DIR;
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    reading = {"auto", false};
    source_lang = "fr";
    run(read_file(corpus / "byroot__pysrt/utf-8.srt"));
    // Read before the second run, which writes to the same path.
    const std::string from_utf8 = read_file(output());
    run(read_file(corpus / "byroot__pysrt/windows-1252.srt"));
    EXPECT_EQ(read_file(output()), from_utf8);
    // Four lines for each of the 1332 cues: number, timing, one line of text and a blank one, 5328
    // in all.
    EXPECT_EQ(std::count(from_utf8.begin(), from_utf8.end(), '\n'), 1332 * 4);
    EXPECT_FALSE(exists(input));
}

TEST_F(Job, UnreachableOrOddServerFails) {
    const std::string content = "1\n" + kTime + "\nA\n\n";
    // These cases call process_file directly, because run() takes its URL from the fake server.
    // The first address needs port 1 of the local machine to have no listener; the second has a
    // scheme other than HTTP.
    write_file(in / "a.srt", content);
    EXPECT_THROW(
        process_file(in / "a.srt", into_french(out.path().string(), "http://127.0.0.1:1/translate"), translator),
        std::exception);
    EXPECT_THROW(process_file(in / "a.srt", into_french(out.path().string(), "ftp://127.0.0.1/x"), translator),
                 std::exception);
    EXPECT_EQ(read_file(in / "a.srt"), content);
    EXPECT_TRUE(list_dir(out.path().string()).empty());
}

// What is known before the first request fails the job before it: no request is sent.
TEST_F(Job, FailsBeforeAnyRequestWhenTheOutputCannotBeWrittenOrTheFileIsTooBig) {
    const std::string content = "1\n" + kTime + "\nA\n\n";
    // A regular file, named below as if it were the output folder.
    write_file(out / "file", "");
    const std::string too_big = in / "huge.srt";
    write_file(too_big, content);
    // One byte over the limit: 64 Mio is 67108864 bytes, so the message gives 67108865. The size
    // is extended without writing the data.
    std::filesystem::resize_file(too_big, kMaxSubtitleFileBytes + 1);  // sparse
    struct Case {
        std::string input;
        std::string output_folder;
        std::string reason;
    };
    // The long name has 250 + 4 = 254 bytes, which the file system accepts for the input, but the
    // output name has 250 + 7 = 257, over the usual limit of 255.
    const std::vector<Case> cases = {
        {in / "a.srt", out / "missing", "le dossier " + (out / "missing") + " n'existe pas"},
        {in / "a.srt", out / "file", " n'est pas un dossier"},
        {in / (std::string(250, 'n') + ".srt"), out.path().string(), "le nom du fichier fait 257 octets"},
        {too_big, out.path().string(),
         "fichier trop gros : 64,0 Mio (67108865 octets), alors que la limite est de 64 Mio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The big file is left as it is, since writing it again would bring it back to a few
        // bytes.
        if (c.input != too_big) write_file(c.input, content);
        try {
            process_file(c.input, into_french(c.output_folder, server.url()), translator);
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_TRUE(exists(c.input));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{"file"});
}

// Translates into the target: "<target>:text".
void translate_by_target(const httplib::Request& request, httplib::Response& response) {
    // Puts the target into the text itself, so an output shows which language's answers it was
    // made from.
    const auto body = nlohmann::json::parse(request.body);
    const std::string text = body.at("target").get<std::string>() + ":" + body.at("q").get<std::string>();
    response.set_content(nlohmann::json{{"translatedText", text}}.dump(), "application/json");
}

// The file is read and grouped once; each language is written as it ends, and
// the progress counts the cues of every language.
TEST_F(Job, EachLanguageHasItsOutput) {
    server.respond_with(translate_by_target);
    targets = {"fr", "de"};
    sentences = true;
    const JobResult result = run("1\n" + kTime + "\nI think\n\n2\n" + kTime2 + "\nso.\n\n3\n" + kTime2 + "\nYes.\n\n");
    EXPECT_EQ(result.output_paths, (std::vector<std::string>{out / "Episode1-fr.srt", out / "Episode1-de.srt"}));
    EXPECT_EQ(read_file(out / "Episode1-de.srt"),
              "1\n" + kTime + "\nde:I think\n\n2\n" + kTime2 + "\nso.\n\n3\n" + kTime2 + "\nde:Yes.\n\n");
    EXPECT_NE(read_file(out / "Episode1-fr.srt").find("fr:Yes."), std::string::npos);
    EXPECT_EQ(result.input, InputFate::removed);
    std::vector<std::string> bodies;
    for (const auto& request : server.requests()) bodies.push_back(request.body);
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"q":"I think so.","source":"en","target":"fr"})",
                                                R"({"q":"Yes.","source":"en","target":"fr"})",
                                                R"({"q":"I think so.","source":"en","target":"de"})",
                                                R"({"q":"Yes.","source":"en","target":"de"})"}));
    // Three cues in two languages make 6. The joined sentence moves the count by 2 and the last
    // cue by 1, hence 2 and 3, then 5 and 6 for the second language.
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 6}, {2, 6}, {3, 6}, {5, 6}, {6, 6}}));
}

// A language that fails does not stop the next; the input stays.
TEST_F(Job, ALanguageThatFailsIsNamedAndTheOthersAreWritten) {
    server.respond_with([](const httplib::Request& request, httplib::Response& response) {
        if (nlohmann::json::parse(request.body).at("target") == "de")
            return FakeLibreTrad::reply(400, R"({"error":"de is not supported"})")(request, response);
        translate_by_target(request, response);
    });
    // The failing language stands in the middle, so the test sees that one written before it is
    // kept and one after it is still tried.
    targets = {"fr", "de", "es"};
    try {
        run("1\n" + kTime + "\nA\n\n");
        ADD_FAILURE() << "no failure";
    } catch (const LanguagesFailed& e) {
        ASSERT_EQ(e.failures().size(), 1u);
        EXPECT_EQ(e.failures()[0].target_lang, "de");
        EXPECT_NE(e.failures()[0].reason.find("de is not supported"), std::string::npos) << e.failures()[0].reason;
        // With a single failure, the message of the exception is that failure's reason, word for
        // word.
        EXPECT_EQ(std::string(e.what()), e.failures()[0].reason);
        EXPECT_EQ(e.written(), (std::vector<std::string>{out / "Episode1-fr.srt", out / "Episode1-es.srt"}));
    }
    EXPECT_EQ(read_file(out / "Episode1-es.srt"), "1\n" + kTime + "\nes:A\n\n");
    EXPECT_EQ(list_dir(out.path().string()), (std::set<std::string>{"Episode1-fr.srt", "Episode1-es.srt"}));
    EXPECT_TRUE(exists(input));
    EXPECT_EQ(printed, "");
}

// An answer that holds a timing line only once it is broken into lines, or
// shared over the cues of a sentence, is refused as any answer holding one.
TEST_F(Job, RefusesATimingLineThatLayoutWouldMake) {
    struct Case {
        const char* name;
        std::string content;
        std::string answer;
        bool sentences;
        std::size_t max_line_length;
    };
    // In the first row the answer has 51 characters for a limit of 30. The break falls after
    // "friend", 21 characters, and leaves the 29 of the timing alone on a line. In the second, the
    // first cue takes "Bonjour" and the timing is left alone in the second cue.
    const std::vector<Case> cases = {
        {"broken into lines", "1\n" + kTime + "\nHello there\n\n",
         "Hello there my friend 00:00:05,000 --> 00:00:06,000", false, 30},
        {"shared over a sentence", "1\n" + kTime + "\nYes\n\n2\n" + kTime2 + "\n...and so on and on and on.\n\n",
         "Bonjour 00:00:05,000 --> 00:00:06,000", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer goes into the JSON as it is, so it must hold no quote, backslash or line
        // break.
        server.respond_with(FakeLibreTrad::reply(200, R"({"translatedText":")" + c.answer + "\"}"));
        sentences = c.sentences;
        max_line_length = c.max_line_length;
        try {
            run(c.content);
            ADD_FAILURE() << "written: " << read_file(output());
        } catch (const JobError& e) {
            EXPECT_NE(std::string(e.what()).find("ligne de minutage"), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(input), c.content);
        EXPECT_TRUE(list_dir(out.path().string()).empty());
    }
}

}  // namespace
}  // namespace translation
