/*
 * Exercises parse_srt_text on strings built in memory, then on a directory of real files.
 * Table-driven cases compare the cues, the first line left untaken and the count of unread timing
 * lines, and check that whole() and the lenient summary agree with those two reports. Separate
 * tests cover malformed timing lines, kept line breaks and ill-formed UTF-8, which must throw
 * SubtitleReadError. The corpus tests skip themselves when the directory is absent, and one of
 * them feeds the cues through format_srt and back to show that writing loses nothing.
 */
#include "subtitles/srt_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "subtitles/srt_writer.hpp"
#include "tests/support/files.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {
namespace {

// Both follow the exact layout that the strict reading takes, and the tests expect them back
// verbatim as timestamps. They differ so that a comparison shows which cue was read.
const std::string kTime = "00:00:01,000 --> 00:00:02,500";
const std::string kTime2 = "00:00:03,000 --> 00:00:04,000";

// Filled by position, so the defaulted fields at the end can be left out. A case that expects only
// unread timing lines must still write std::nullopt for untaken_line first.
struct ReadCase {
    std::string name;
    std::string input;
    std::vector<Subtitle> cues;
    // Counted from 1; nullopt means that no line may be left over.
    std::optional<std::size_t> untaken_line = std::nullopt;
    std::size_t unread_timing_lines = 0;  // taken into the text of another cue, or skipped
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. A failure then shows the case's name.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadCases, GivesTheseCues) {
    const ReadCase& c = GetParam();
    const Document doc = parse_srt_text(c.input);
    EXPECT_EQ(doc.subtitles, c.cues);
    // An ASSERT, because the next check dereferences first_untaken: if only one of the two had a
    // value, going on would read an empty optional.
    ASSERT_EQ(doc.first_untaken.has_value(), c.untaken_line.has_value());
    if (c.untaken_line) {
        EXPECT_EQ(doc.first_untaken->number, *c.untaken_line);
    }
    EXPECT_EQ(doc.unread_timing_lines, c.unread_timing_lines);
    // Either kind of loss alone is enough to make a document not whole. A timing line swallowed by
    // another cue's text leaves no untaken line, yet whole() must be false.
    EXPECT_EQ(doc.whole(), !c.untaken_line && c.unread_timing_lines == 0);
    EXPECT_EQ(doc.lenient.has_value(), !doc.whole());  // what the lenient reading would do, when it matters
}

// Lines are joined with one space and their own spaces stay: "Hello  " and "  world" give five
// spaces between the words. The line right after the timing line counts as text even when blank,
// so a cue without text needs two blank lines to end. With only one, the next cue is swallowed: an
// empty first line joined to "2" gives the leading space in " 2 ". In
// blank_line_inside_text_ends_it, the stray "B" is the fifth line, hence 5.
INSTANTIATE_TEST_SUITE_P(
    Reader, ReadCases,
    testing::Values(
        ReadCase{"two_cues_lf",
                 "1\n" + kTime + "\nHello\n\n2\n" + kTime2 + "\nBye\n\n",
                 {{"1", kTime, "Hello"}, {"2", kTime2, "Bye"}}},
        ReadCase{"crlf_same_as_lf",
                 "1\r\n" + kTime + "\r\nHello\r\nworld\r\n\r\n2\r\n" + kTime2 + "\r\nBye\r\n\r\n",
                 {{"1", kTime, "Hello world"}, {"2", kTime2, "Bye"}}},
        ReadCase{"lone_cr_same_as_lf", "1\r" + kTime + "\rHello\r\r", {{"1", kTime, "Hello"}}},
        ReadCase{"byte_order_mark",
                 "\xEF\xBB\xBF"
                 "1\n" +
                     kTime + "\nHello\n\n",
                 {{"1", kTime, "Hello"}}},
        ReadCase{
            "lines_joined_spaces_kept", "1\n" + kTime + "\nHello  \n  world\n\n", {{"1", kTime, "Hello     world"}}},
        ReadCase{"index_kept_as_written", "007\n" + kTime + "\nx\n\n", {{"007", kTime, "x"}}},
        ReadCase{"characters_before_index", "ab12\n" + kTime + "\nx\n\n", {{"12", kTime, "x"}}, 1},
        ReadCase{"unicode_digits_in_index_and_time",
                 "\xD9\xA3\n\xD9\xA0\xD9\xA0:00:01,000 --> 00:00:02,500\nx\n\n",
                 {{"\xD9\xA3", "\xD9\xA0\xD9\xA0:00:01,000 --> 00:00:02,500", "x"}}},
        ReadCase{"tags_are_kept", "1\n" + kTime + "\n<i>Hi</i>\n\n", {{"1", kTime, "<i>Hi</i>"}}},
        ReadCase{"blank_line_inside_text_ends_it",
                 "1\n" + kTime + "\nA\n\nB\n\n2\n" + kTime2 + "\nC\n\n",
                 {{"1", kTime, "A"}, {"2", kTime2, "C"}},
                 5},
        ReadCase{"cue_without_text_runs_on",
                 "1\n" + kTime + "\n\n2\n" + kTime2 + "\nB\n\n",
                 {{"1", kTime, " 2 " + kTime2 + " B"}},
                 std::nullopt,
                 1},
        ReadCase{"cue_without_text_then_two_blank_lines",
                 "1\n" + kTime + "\n\n\n2\n" + kTime2 + "\nB\n\n",
                 {{"1", kTime, ""}, {"2", kTime2, "B"}}},
        ReadCase{"no_blank_line_between_cues",
                 "1\n" + kTime + "\nA\n2\n" + kTime2 + "\nB\n\n",
                 {{"1", kTime, "A 2 " + kTime2 + " B"}},
                 std::nullopt,
                 1},
        // The end of the file closes the last cue as a blank line would.
        ReadCase{"last_cue_without_final_line_end",
                 "1\n" + kTime + "\nA\n\n2\n" + kTime2 + "\nLast line",
                 {{"1", kTime, "A"}, {"2", kTime2, "Last line"}}},
        ReadCase{"last_cue_with_one_final_line_end", "1\n" + kTime + "\nLast line\n", {{"1", kTime, "Last line"}}},
        ReadCase{"timing_line_then_end_of_file", "1\n" + kTime + "\n", {{"1", kTime, ""}}},
        ReadCase{"empty_file", "", {}}, ReadCase{"blank_file", " \n\r\n\t\n", {}},
        ReadCase{"no_cue_at_all", "hello\nworld\n", {}, 1}));

// Timing lines that are not exactly HH:MM:SS,mmm --> HH:MM:SS,mmm: that cue is
// skipped (and reported), the next one is read.
class MalformedTimingLine : public testing::TestWithParam<std::string> {};

TEST_P(MalformedTimingLine, SkipsThatCueOnly) {
    const Document doc = parse_srt_text("1\n" + GetParam() + "\nA\n\n2\n" + kTime2 + "\nB\n\n");
    EXPECT_EQ(doc.subtitles, (std::vector<Subtitle>{{"2", kTime2, "B"}}));
    ASSERT_TRUE(doc.first_untaken);
    EXPECT_EQ(doc.first_untaken->number, 1u);
    EXPECT_EQ(doc.first_untaken->content, "1");
    EXPECT_EQ(doc.unread_timing_lines, 1u);
    ASSERT_TRUE(doc.first_unread_timing_line);
    EXPECT_EQ(doc.first_unread_timing_line->number, 2u);
    EXPECT_EQ(doc.first_unread_timing_line->content, GetParam());
    ASSERT_TRUE(doc.lenient);  // which reads them all
    EXPECT_EQ(doc.lenient->cues, 2u);
    EXPECT_TRUE(doc.lenient->whole);
}

// In order: a trailing space, coordinates after the times, one hour digit, three hour digits, dots
// for commas, and two millisecond digits. Each must fail the strict reading and pass the lenient
// one, so a new value has to meet both conditions.
INSTANTIATE_TEST_SUITE_P(Reader, MalformedTimingLine,
                         testing::Values(kTime + " ", kTime + " X1:40 X2:600 Y1:20 Y2:50",
                                         "0:00:01,000 --> 00:00:02,500", "000:00:01,000 --> 00:00:02,500",
                                         "00:00:01.000 --> 00:00:02.500", "00:00:01,00 --> 00:00:02,500"));

// Asked to, both readings keep a cue's lines apart (CR LF read as LF); a timing
// line within a cue is still noticed.
TEST(Reader, KeepsLineBreaksWhenAsked) {
    // The first cue ends its lines with CR LF and the second with LF, so one input covers both.
    const std::string input = "1\r\n" + kTime + "\r\n- What?\r\n- <i>Nothing.</i>\r\n\r\n2\n" + kTime2 + "\nOne\n\n";
    for (const bool lenient : {false, true}) {
        const Document doc = parse_srt_text(input, {.lenient = lenient, .line_breaks = true});
        ASSERT_EQ(doc.subtitles.size(), 2u) << lenient;
        EXPECT_EQ(doc.subtitles[0].text, "- What?\n- <i>Nothing.</i>") << lenient;
        EXPECT_EQ(doc.subtitles[1].text, "One") << lenient;
        EXPECT_TRUE(doc.whole()) << lenient;
        // The same input without line_breaks: the break becomes a space, which shows that the
        // option alone makes the difference.
        EXPECT_EQ(parse_srt_text(input, {.lenient = lenient}).subtitles[0].text, "- What? - <i>Nothing.</i>");
    }
    const Document inner = parse_srt_text("1\n" + kTime + "\nA\n" + kTime2 + "\n\n", {.line_breaks = true});
    EXPECT_EQ(inner.unread_timing_lines, 1u);
}

// What to do about it is the caller's to say: the program's reading checks first.
TEST(Reader, RejectsIllFormedUtf8AndSaysWhere) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"latin-1", "1\n" + kTime + "\nCaf\xE9\n\n"},
        {"overlong", "1\n" + kTime + "\n\xC0\xAF\n\n"},
        {"surrogate", "1\n" + kTime + "\n\xED\xA0\x80\n\n"},
        {"above U+10FFFF", "1\n" + kTime + "\n\xF4\x90\x80\x80\n\n"},
        {"truncated at the end", "1\n" + kTime + "\nab\xE2\x82"},
        {"stray continuation", "1\n" + kTime + "\n\x80\n\n"},
    };
    for (const auto& [name, input] : cases) {
        // A try block instead of EXPECT_THROW, because the message is examined too. ADD_FAILURE is
        // reached only if the parse returns normally, and it lets the remaining cases run.
        try {
            parse_srt_text(input);
            ADD_FAILURE() << name << ": accepted";
        } catch (const SubtitleReadError& e) {
            const std::string message = e.what();
            // Dereferencing find_invalid's result relies on every input above being ill-formed; a
            // well-formed one would have nothing to point at.
            EXPECT_EQ(message, utf8::not_utf8_message(*utf8::find_invalid(input))) << name;
            EXPECT_NE(message.find("ligne 3"), std::string::npos) << name << ": " << message;
        }
    }
}

std::filesystem::path corpus() { return SRT_CORPUS_DIR; }

// Uses the default options, so the corpus tests exercise the strict reading with lines joined.
Document read_srt(const std::filesystem::path& path) { return parse_srt_text(test_support::read_file(path)); }

TEST(ReaderOnRealFiles, ReadsKnownFilesWhole) {
    if (!std::filesystem::exists(corpus())) GTEST_SKIP() << "no corpus at " << corpus();
    struct Known {
        std::string file;
        std::size_t cues;
    };
    // The counts are exact, so replacing one of these corpus files means updating its number here.
    for (const Known& k : std::vector<Known>{{"byroot__pysrt/utf-8.srt", 1332},
                                             {"byroot__pysrt/bom-utf-8.srt", 7},
                                             {"asticode__go-astisub/example-in-styled.srt", 10},
                                             {"asticode__go-astisub/example-in-html-entities.srt", 3}}) {
        const Document doc = read_srt(corpus() / k.file);
        EXPECT_EQ(doc.subtitles.size(), k.cues) << k.file;
        // The streamed message is evaluated only when the check fails, which is just when
        // first_untaken holds a line to dereference.
        EXPECT_FALSE(doc.first_untaken) << k.file << ": line " << doc.first_untaken->number;
    }
    EXPECT_THROW(read_srt(corpus() / "byroot__pysrt/windows-1252.srt"), SubtitleReadError);
    EXPECT_THROW(read_srt(corpus() / "cdown__srt/gb2312.srt"), SubtitleReadError);
}

// What the reader finds in any real file, written and read again, is the same.
TEST(ReaderOnRealFiles, RoundTripsEveryUtf8File) {
    if (!std::filesystem::exists(corpus())) GTEST_SKIP() << "no corpus at " << corpus();
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus())) {
        if (!entry.is_regular_file()) continue;
        // Declared outside the try block so that the cues outlive it and only the reading is
        // guarded: an exception from the second parse below fails the test and is not taken for a
        // skipped file.
        Document doc;
        try {
            doc = read_srt(entry.path());
        } catch (const SubtitleReadError&) {
            continue;  // not UTF-8
        }
        ++files;
        // Compares cues, not bytes: format_srt writes one fixed layout, so line ends or stray
        // lines of the original may differ. The second reading must leave no line untaken, even if
        // the first one did.
        const Document again = parse_srt_text(format_srt(doc.subtitles));
        EXPECT_EQ(again.subtitles, doc.subtitles) << entry.path();
        EXPECT_FALSE(again.first_untaken) << entry.path();
    }
    // Keeps the test from passing with nothing checked, for instance if the directory were empty
    // or the reader began refusing every file. Skipped files do not count, so at least 51 must
    // have been read.
    EXPECT_GT(files, 50);
}

}  // namespace
}  // namespace subtitles
