// The UTF-8 leaf: walking any bytes, the last code point, and where text stops being UTF-8.
#include "utf8/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Each step of a walk: its length in bytes and its code point.
std::vector<std::pair<std::size_t, char32_t>> walk(std::string_view text) {
    std::vector<std::pair<std::size_t, char32_t>> steps;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8::length_at(text, pos);
        steps.emplace_back(length, utf8::decode_at(text, pos, length));
        pos += length;
    }
    return steps;
}

TEST(Utf8, AWalkTakesWellFormedSequencesWholeAndAnyOtherByteAlone) {
    using Steps = std::vector<std::pair<std::size_t, char32_t>>;
    const std::vector<std::pair<std::string, Steps>> cases = {
        {"a\xC3\xA9", {{1, U'a'}, {2, U'é'}}},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", {{3, U'€'}, {4, U'\U0001F600'}}},
        {"\xC0\xAF", {{1, U'\uFFFD'}, {1, U'\uFFFD'}}},                                          // overlong
        {"\xE0\x80\x80", {{1, U'\uFFFD'}, {1, U'\uFFFD'}, {1, U'\uFFFD'}}},                      // overlong
        {"\xED\xA0\x80", {{1, U'\uFFFD'}, {1, U'\uFFFD'}, {1, U'\uFFFD'}}},                      // a surrogate
        {"\xF4\x90\x80\x80", {{1, U'\uFFFD'}, {1, U'\uFFFD'}, {1, U'\uFFFD'}, {1, U'\uFFFD'}}},  // past U+10FFFF
        {"b\xE2\x82", {{1, U'b'}, {1, U'\uFFFD'}, {1, U'\uFFFD'}}},                              // cut short at the end
        {"\xE2\x82z", {{1, U'\uFFFD'}, {1, U'\uFFFD'}, {1, U'z'}}},  // cut short by a letter
        {"\x80\xFF", {{1, U'\uFFFD'}, {1, U'\uFFFD'}}},
    };
    for (const auto& [text, steps] : cases) EXPECT_EQ(walk(text), steps) << testing::PrintToString(text);
}

TEST(Utf8, ACodePointIsWrittenInTheSequenceThatReadsBackAsIt) {
    const std::string text =
        "a\x7F\xC2\x80\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    std::string written;
    for (const auto& [length, c] : walk(text)) utf8::append(written, c);
    EXPECT_EQ(written, text);
}

TEST(Utf8, TheLastCodePointIsFoundFromTheEnd) {
    struct Case {
        std::string text;
        char32_t last;
        std::size_t start;
    };
    const std::vector<Case> cases = {
        {"a", U'a', 0},
        {"ab\xC3\xA9", U'é', 2},
        {"x\xF0\x9F\x98\x80", U'\U0001F600', 1},
        {"x\xE2\x82", U'\uFFFD', 2},      // a sequence cut short: its last byte alone
        {"x\xED\xA0\x80", U'\uFFFD', 3},  // a surrogate is no code point
        {"\x80\x80\x80\x80", U'\uFFFD', 3},
    };
    for (const Case& c : cases) {
        std::size_t start = 99;
        EXPECT_EQ(utf8::last(c.text, start), c.last) << testing::PrintToString(c.text);
        EXPECT_EQ(start, c.start) << testing::PrintToString(c.text);
    }
}

TEST(Utf8, TheFirstIllFormedSequenceIsPlacedByLineAndColumn) {
    EXPECT_FALSE(utf8::find_invalid("plain ASCII, long enough to be read eight bytes at a time"));
    EXPECT_FALSE(utf8::find_invalid("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    // CR LF counts as one line end, a lone CR as one too.
    const auto bad = utf8::find_invalid("1\r\n2\r3\nab\xE9");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->offset, 9u);
    EXPECT_EQ(bad->line, 4u);
    EXPECT_EQ(bad->column, 3u);
    EXPECT_EQ(bad->byte, 0xE9);
    EXPECT_EQ(utf8::not_utf8_message(*bad),
              "le fichier n'est pas en UTF-8 : octet 0xE9 invalide ligne 4, colonne 3 (octet n° 10)");
}

}  // namespace
