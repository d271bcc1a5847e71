/*
 * Checks the lower layer that works on encoding names and raw bytes, with no notion of subtitles
 * or language. can_convert_to_utf8 tells whether a name is usable, convert_to_utf8 returns UTF-8
 * or throws an EncodingError that locates the bad byte, and guess_encoding names an encoding from
 * the bytes alone.
 */
#include "encoding/text_encoding.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/files.hpp"

namespace encoding {
namespace {

TEST(TextEncoding, KnowsWhatIconvKnows) {
    for (const std::string name : {"WINDOWS-1252", "windows-1252", "LATIN1", "ISO-8859-15", "GBK", "GB18030", "UTF-16",
                                   "UTF-32LE", "CP1251", "UTF-8"})
        EXPECT_TRUE(encoding::can_convert_to_utf8(name)) << name;
    // "auto" asks for a guess and is not an encoding, so it has to be handled before a name gets
    // this far.
    for (const std::string name : {"", "auto", "WINDOWS-9999", "UTF-9", "no such thing"})
        EXPECT_FALSE(encoding::can_convert_to_utf8(name)) << name;
}

TEST(TextEncoding, ConvertsToUtf8) {
    struct Case {
        std::string encoding;
        std::string bytes;
        std::string utf8;
    };
    // The UTF-16 and UTF-32 bytes are given with their length, since a string built from the bare
    // literal would stop at the first zero byte. In Windows-1252, 0x80 is the euro sign and
    // becomes three bytes, E2 82 AC.
    const std::vector<Case> cases = {
        {"WINDOWS-1252", "Caf\xE9 \x80 \x92", "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x99"},
        {"latin1", "\xC5WESOM", "\xC3\x85WESOM"},
        {"GBK", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"UTF-16LE", std::string("A\0\xE9\0", 4), "A\xC3\xA9"},
        {"UTF-16BE", std::string("\0A\0\xE9", 4), "A\xC3\xA9"},
        {"UTF-32LE", std::string("A\0\0\0", 4), "A"},
        {"WINDOWS-1252", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encoding::convert_to_utf8(c.bytes, c.encoding), c.utf8) << c.encoding;
}

// Text that grows threefold in UTF-8: the buffer has to grow several times.
TEST(TextEncoding, ConvertsLongTextThatGrows) {
    // 1,048,576 input bytes must give 3,145,728 bytes of output.
    const std::string euros(1 << 20, '\x80');
    const std::string utf8 = encoding::convert_to_utf8(euros, "WINDOWS-1252");
    // Must be an ASSERT: on a result shorter than three bytes, the subtraction below would wrap
    // around and substr would throw.
    ASSERT_EQ(utf8.size(), euros.size() * 3);
    EXPECT_EQ(utf8.substr(utf8.size() - 3), "\xE2\x82\xAC");
}

TEST(TextEncoding, SaysWhyAConversionFails) {
    struct Case {
        std::string encoding;
        std::string bytes;
        std::vector<std::string> message_parts;
    };
    // Positions count from 1: in "abcd\x81" the bad byte is number 5. In the three bytes of the
    // UTF-16LE case, the first two make a whole character and number 3 begins one that never ends.
    // That is reported as cut short, not as invalid.
    const std::vector<Case> cases = {
        {"WINDOWS-1252", "abcd\x81", {"WINDOWS-1252", "0x81", "octet n° 5", "invalide"}},
        {"UTF-16LE", std::string("A\0B", 3), {"UTF-16LE", "au milieu d'un caractère", "octet n° 3"}},
        {"UTF-8", "ok \xC3", {"UTF-8", "au milieu d'un caractère"}},
        {"GBK", "\xD6\xD0\xFF", {"GBK", "0xFF"}},
        {"NOPE", "abc", {"« NOPE »", "inconnu"}},
    };
    for (const Case& c : cases) {
        try {
            encoding::convert_to_utf8(c.bytes, c.encoding);
            ADD_FAILURE() << c.encoding << ": converted";
        } catch (const encoding::EncodingError& e) {
            for (const auto& part : c.message_parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

TEST(TextEncoding, GuessesFromTheContent) {
    // These two checks need no files, so they come before the skip and run even without the
    // corpus.
    EXPECT_EQ(encoding::guess_encoding(""), "");
    EXPECT_EQ(encoding::guess_encoding("plain text"), "ASCII");
    const std::filesystem::path corpus = SRT_CORPUS_DIR;
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"SubtitleEdit__subtitleedit/auto_detect_windows-1251.srt", "WINDOWS-1251"},
        {"SubtitleEdit__subtitleedit/auto_detect_windows-1250.srt", "WINDOWS-1250"},
        {"AlexPoint__SubtitlesParser/Salvage.SRT", "WINDOWS-1256"},
        {"ylysyym__aspasia/gbk.srt", "GB18030"},
    };
    for (const auto& [file, encoding] : files)
        EXPECT_EQ(encoding::guess_encoding(test_support::read_file(corpus / file)), encoding) << file;
}

}  // namespace
}  // namespace encoding
