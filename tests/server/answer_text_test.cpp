/*
 * Checks two text functions by tables of input and expected result. clean_text turns line breaks
 * of every listed kind into single line feeds and drops control characters and lines that show
 * nothing. find_timing_line gives back a line that reads as a subtitle timing, or nothing.
 */
#include "server/answer_text.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace server {
namespace {

using namespace std::string_literals;

TEST(CleanText, LeavesOneLineFeedBetweenVisibleLines) {
    // The s suffix keeps strings that hold a zero byte whole; from a plain literal they would stop
    // there. One literal is cut after \x07 because the d that follows would be read as another
    // hexadecimal digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"un\ndeux", "un\ndeux"},
        {"un\r\ndeux\rtrois", "un\ndeux\ntrois"},
        {"un\n\n\ndeux", "un\ndeux"},
        {"\n\nun\n", "un"},
        {"  un  \n  deux  ", "  un  \n  deux  "},
        {"\r\n", ""},
        {"", ""},
        // Control characters go; tabs become spaces.
        {"a\0b\x1b[31mc\x07"
         "d\x7f"s,
         "ab[31mcd"},
        {"a\tb\x0b\x0c", "a b"},
        {"a\u009b2Jb\u0080", "a2Jb"},
        // Every line separator is a line break.
        {"a\u2028b\u2029c\u0085d", "a\nb\nc\nd"},
        {"a\u2028\u2029\u0085b", "a\nb"},
        // Lines of white space, however wide or invisible, go.
        {"a\n \t\u00a0\u3000\u2003\u202f\u200b\u2060\ufeff\nb", "a\nb"},
        {"a\n\x0b\x0c\x00\nb"s, "a\nb"},
        {"\u00a0a\u00a0", "\u00a0a\u00a0"},
        // Bytes that are not UTF-8 are not the clean-up's business.
        {"\xff\xfe\xc2", "\xff\xfe\xc2"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(server::clean_text(input), expected) << input;
}

TEST(FindTimingLine, FindsWhatReadersWouldTakeForANewCue) {
    // Each time needs a fraction with digits, so "10:30 --> 11:00" is ordinary talk. Two fields or
    // three will do, four will not, and only white space may come before the first time.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"00:00:05,000 --> 00:00:06,000", true},
        {"  00:00:05.000-->00:00:06.000 X1:10 X2:20", true},
        {"0:5,0 --> 0:6,0", true},
        {"123:00:05,000 --> 00:00:06,5", true},
        {"\u0660\u0660:\u0660\u0660:\u0660\u0665,\u0660\u0660\u0660 --> "
         "\u0660\u0660:\u0660\u0660:\u0660\u0666,\u0660\u0660\u0660",
         true},
        {"\u3000\u00a000:00:05,000 --> 00:00:06,000", true},
        {"+0:00:01,500 --> +0:00:03,000 X1:0 X2:100", true},
        {"-1:00:05,000 --> 00:00:06,000", true},
        {"Rendez-vous 10:30,5 --> 11:00,0", false},
        {"10:30 --> 11:00", false},
        {"00:00:05,000 -> 00:00:06,000", false},
        {"00:00:05,000 -->", false},
        {"1:2:3:4,5 --> 1:2:3,4", false},
        {"00:00:05, --> 00:00:06,000", false},
        {"\xff 00:00:05,000 --> 00:00:06,000", false},
        {"", false},
    };
    for (const auto& [line, timing] : cases) EXPECT_EQ(server::find_timing_line(line).has_value(), timing) << line;
    // The text is searched line by line, and the matching line comes back without its neighbours.
    EXPECT_EQ(server::find_timing_line("Bonjour\n00:00:01,000 --> 00:00:02,000\nfin"), "00:00:01,000 --> 00:00:02,000");
    EXPECT_EQ(server::find_timing_line("Bonjour\nfin 00:00:01,000 --> 00:00:02,000"), std::nullopt);
}

}  // namespace
}  // namespace server
