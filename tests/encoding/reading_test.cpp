/*
 * Checks how raw subtitle bytes become UTF-8 text that can be parsed, and when they are refused.
 * The bytes go through decode_input with an encoding name ("" for UTF-8 only, "auto" for a guess)
 * and a language; the result is compared with a known cue, or the InputError message is searched
 * for the parts a user needs. Later tests carry real files on through parse_srt_text and
 * format_srt, and check_reading then judges whether enough of a parsed document was recognised.
 * Expected bytes come from iconv called directly, so the decoder is not compared with itself.
 * Tests that need the corpus directory skip themselves when it is absent.
 */
#include "encoding/reading.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>

#include "subtitles/srt_reader.hpp"
#include "subtitles/srt_writer.hpp"
#include "tests/support/files.hpp"

namespace encoding {
namespace {

using namespace std::string_literals;
using subtitles::Document;

const std::string kCue = "1\n00:00:01,000 --> 00:00:02,500\nCaf\xC3\xA9 cr\xC3\xA8me\n\n";  // UTF-8

// UTF-8 text in another encoding, by iconv.
std::string iconv_text(const std::string& text, const std::string& from, const std::string& to) {
    const iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    // Room for the worst case: one byte of ASCII becomes four bytes in UTF-32, and the 8 spare
    // bytes leave space for a mark. The conversion is a single call that never grows the buffer,
    // so a target needing more than four bytes per input byte would fail the check below.
    std::string out(text.size() * 4 + 8, '\0');
    // iconv takes a non-const pointer to its input although it does not write through it, hence
    // the cast. It moves both pointers and lowers both counts as it goes.
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* at = out.data();
    std::size_t out_left = out.size();
    EXPECT_NE(::iconv(cd, &in, &in_left, &at, &out_left), static_cast<std::size_t>(-1)) << from;
    ::iconv_close(cd);
    // out_left is now the unused space, so the difference is what was written. Without the cut the
    // text would end in zero bytes.
    out.resize(out.size() - out_left);
    return out;
}

// The names used with it state their byte order (UTF-16LE, not UTF-16), so iconv writes no mark;
// cases that want one put it in front themselves.
std::string encode(const std::string& utf8, const char* encoding) { return iconv_text(utf8, "UTF-8", encoding); }

std::filesystem::path corpus() { return SRT_CORPUS_DIR; }

// One input that must decode to kCue. An empty encoding means that plain UTF-8 was taken with
// nothing to tell the user, while converted says whether the bytes had to change encoding. The two
// are separate: UTF-8 found under another name gives "UTF-8" and false.
struct DecodeCase {
    std::string name;
    std::string bytes;
    std::string input_encoding;
    std::string encoding;  // named in the notice, or ""
    bool converted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure;
// otherwise it would dump the bytes of the struct. It has to stay in the namespace of DecodeCase.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, GivesTheSameText) {
    const DecodeCase& c = GetParam();
    const encoding::DecodedInput input = encoding::decode_input(c.bytes, c.input_encoding, "fr");
    EXPECT_EQ(input.encoding, c.encoding);
    EXPECT_EQ(input.converted, c.converted);
    const std::string mark = "\xEF\xBB\xBF";
    // A mark at the head of the text is accepted but not required, so this test does not fix
    // whether decode_input removes it. Everything after it must equal kCue byte for byte.
    EXPECT_EQ(input.text.starts_with(mark) ? input.text.substr(mark.size()) : input.text, kCue);
    // A reason comes with an encoding and never without one: whenever the notice has a name to
    // give, it must also say why that encoding was chosen.
    EXPECT_EQ(input.reason.empty(), c.encoding.empty()) << input.reason;
}

// The s suffix on the UTF-32 marks matters: as plain C strings, FF FE 00 00 would stop after two
// bytes and 00 00 FE FF would be empty. The UTF-32LE mark also begins with the whole UTF-16LE
// mark, so a decoder that tried the shorter one first would fail auto_utf32le_mark. The cases
// without a mark have to be recognised from the zero bytes that ASCII characters leave in the
// wider encodings.
INSTANTIATE_TEST_SUITE_P(
    Reading, Decoding,
    testing::Values(
        DecodeCase{"utf8_by_default", kCue, "", "", false}, DecodeCase{"utf8_named", kCue, "utf8", "", false},
        DecodeCase{"auto_utf8", kCue, "auto", "", false},
        DecodeCase{"auto_utf8_mark", "\xEF\xBB\xBF" + kCue, "auto", "", false},
        DecodeCase{"auto_utf16le_mark", "\xFF\xFE" + encode(kCue, "UTF-16LE"), "auto", "UTF-16LE", true},
        DecodeCase{"auto_utf16be_mark", "\xFE\xFF" + encode(kCue, "UTF-16BE"), "auto", "UTF-16BE", true},
        DecodeCase{"auto_utf32le_mark", "\xFF\xFE\0\0"s + encode(kCue, "UTF-32LE"), "auto", "UTF-32LE", true},
        DecodeCase{"auto_utf32be_mark", "\0\0\xFE\xFF"s + encode(kCue, "UTF-32BE"), "auto", "UTF-32BE", true},
        DecodeCase{"named", encode(kCue, "LATIN1"), "LATIN1", "LATIN1", true},
        DecodeCase{"named_utf16_without_mark", encode(kCue, "UTF-16LE"), "UTF-16LE", "UTF-16LE", true},
        DecodeCase{"auto_utf32le_without_mark", encode(kCue, "UTF-32LE"), "auto", "UTF-32LE", true},
        DecodeCase{"auto_utf32be_without_mark", encode(kCue, "UTF-32BE"), "auto", "UTF-32BE", true},
        // A mark, or text that is UTF-8 beyond ASCII, decides over the name.
        DecodeCase{"named_but_utf16_mark", "\xFE\xFF" + encode(kCue, "UTF-16BE"), "LATIN1", "UTF-16BE", true},
        DecodeCase{"named_but_utf8_mark", "\xEF\xBB\xBF" + kCue, "LATIN1", "UTF-8", false},
        DecodeCase{"named_but_utf8", kCue, "WINDOWS-1252", "UTF-8", false}));

// Plain ASCII may be in any encoding (UTF-16 without a mark holds nothing else): the name decides.
TEST(Reading, AsciiUnderANameIsConverted) {
    // The bytes come out unchanged, yet converted must be true: the flag records that the named
    // encoding was applied, not that the text differs.
    const encoding::DecodedInput input = encoding::decode_input("1\nabc\n", "LATIN1", "en");
    EXPECT_TRUE(input.converted);
    EXPECT_EQ(input.encoding, "LATIN1");
    EXPECT_EQ(input.text, "1\nabc\n");
}

// Bytes that decode_input must refuse. Each of message_parts has to appear in the message, in no
// particular order, so the wording between them may change freely.
struct FailureCase {
    std::string name;
    std::string bytes;
    std::string input_encoding;
    std::vector<std::string> message_parts;
};

TEST(Reading, FailsSayingWhyAndWhatToDo) {
    const std::vector<FailureCase> cases = {
        {"utf16 by default",
         "\xFF\xFE" + encode(kCue, "UTF-16LE"),
         "",
         {"pas en UTF-8", "marque d'ordre des octets de l'UTF-16LE", "--input_encoding auto",
          "iconv -f UTF-16 -t UTF-8"}},
        {"utf32 by default",
         "\0\0\xFE\xFF"s + encode(kCue, "UTF-32BE"),
         "",
         {"marque d'ordre des octets de l'UTF-32BE", "--input_encoding auto", "iconv -f UTF-32 -t UTF-8"}},
        {"8-bit by default",
         encode(kCue, "LATIN1"),
         "",
         {"pas en UTF-8", "octet 0xE9 invalide ligne 3, colonne 4", "aucune marque d'ordre des octets",
          "encodage 8 bits", "--input_encoding auto", "iconv -f "}},
        {"utf8 mark, not utf8",
         "\xEF\xBB\xBF"
         "1\n00:00:01,000 --> 00:00:02,500\n\xC5WESOM\n",
         "auto",
         {"marque d'ordre des octets de l'UTF-8 mais n'est pas en UTF-8", "ligne 3", "abîmé"}},
        {"not in the encoding named",
         "1\nabc\x81\n",
         "WINDOWS-1252",
         {"conversion depuis WINDOWS-1252 impossible", "0x81", "--input_encoding"}},
        {"UTF-8 and Windows-1252 mixed, guessed",
         "1\n00:00:01,000 --> 00:00:02,500\nÇa coûte ça, l'été.\n\n2\n00:00:03,000 --> 00:00:04,000\nD\xE9j\xE0 ?\n",
         "auto",
         {"mêle l'UTF-8 (5 caractères hors ASCII) et un autre encodage (2 octets", "octet 0xE9 invalide ligne 7",
          "Réécrivez"}},
        {"UTF-8 and Windows-1252 mixed, by default",
         "1\n00:00:01,000 --> 00:00:02,500\nÇa coûte ça, l'été.\n\n2\n00:00:03,000 --> 00:00:04,000\nD\xE9j\xE0 ?\n",
         "",
         {"mêle l'UTF-8", "ligne 7"}},
        // A code page would read the zero bytes as characters: « 1\x00 ».
        {"utf16 without a mark, a code page named",
         encode(kCue, "UTF-16LE"),
         "WINDOWS-1252",
         {"semble en UTF-16LE sans marque", "pas en WINDOWS-1252", "--input_encoding UTF-16LE", "le fichier est gardé",
          "iconv -f UTF-16LE"}},
        {"utf16be without a mark, ASCII only, a code page named",
         encode("1\n00:00:01,000 --> 00:00:02,500\nHello\n", "UTF-16BE"),
         "LATIN1",
         {"semble en UTF-16BE sans marque", "pas en LATIN1"}},
        {"utf32 without a mark, a code page named",
         encode(kCue, "UTF-32LE"),
         "WINDOWS-1252",
         {"semble en UTF-32LE sans marque", "--input_encoding UTF-32LE"}},
        {"utf32 without a mark, UTF-8 only", encode(kCue, "UTF-32LE"), "", {"UTF-32LE d'après son contenu"}},
        {"cut in the middle",
         "\xFF\xFE" + encode(kCue, "UTF-16LE") + "A",
         "auto",
         {"conversion depuis UTF-16LE impossible", "au milieu d'un caractère"}},
    };
    // ADD_FAILURE and EXPECT_NE do not stop the test, so one run reports all the cases that go
    // wrong. Only InputError is caught: another exception type escapes, and GoogleTest fails the
    // test there.
    for (const FailureCase& c : cases) {
        try {
            encoding::decode_input(c.bytes, c.input_encoding, "fr");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const encoding::InputError& e) {
            for (const auto& part : c.message_parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// The real twins of the corpus come out byte for byte the same.
TEST(ReadingRealFiles, TwinsInOtherEncodingsGiveTheSameCues) {
    if (!std::filesystem::exists(corpus())) GTEST_SKIP() << "no corpus at " << corpus();
    // Decodes, parses and writes back a file, so twins are compared by their cues rather than by
    // their raw text. whole() is checked on the way, otherwise two files that both lost the same
    // cues would count as equal.
    const auto cues = [](const std::string& file, const std::string& input_encoding) {
        const encoding::DecodedInput input =
            encoding::decode_input(test_support::read_file(corpus() / file), input_encoding, "fr");
        const Document doc = subtitles::parse_srt_text(input.text);
        EXPECT_TRUE(doc.whole()) << file;
        return subtitles::format_srt(doc.subtitles);
    };
    // Read with no encoding name, so this file must already be valid UTF-8; it is the reference
    // for its Windows-1252 twin.
    const std::string french = cues("byroot__pysrt/utf-8.srt", "");
    EXPECT_EQ(cues("byroot__pysrt/windows-1252.srt", "auto"), french);
    EXPECT_EQ(cues("byroot__pysrt/windows-1252.srt", "WINDOWS-1252"), french);
    EXPECT_EQ(cues("byroot__pysrt/utf-8.srt", "WINDOWS-1252"), french);  // UTF-8 stays UTF-8
    const std::string talk = cues("byroot__pysrt/bom-utf-8.srt", "");
    for (const char* twin : {"byroot__pysrt/bom-utf-16-le.srt", "byroot__pysrt/bom-utf-32-le.srt"}) {
        EXPECT_EQ(cues(twin, "auto"), talk) << twin;
        EXPECT_EQ(cues(twin, "LATIN1"), talk) << twin;  // the mark decides
    }
    // The language given here also shows in the reason, by code and by name, so a change to the
    // wording or to the language names reaches this test.
    const encoding::DecodedInput guessed = encoding::decode_input(
        test_support::read_file(corpus() / "SubtitleEdit__subtitleedit/auto_detect_windows-1251.srt"), "auto", "sr");
    EXPECT_EQ(guessed.encoding, "WINDOWS-1251");
    EXPECT_EQ(guessed.reason, "deviné d'après son contenu et la langue source sr (serbe)");
    EXPECT_TRUE(guessed.converted);
}

// Every legacy file of the corpus, in the language it is in, reads as its known encoding
// gives it; and UTF-8 only, the message recommends that same encoding.
TEST(ReadingRealFiles, LegacyFilesReadInTheirEncoding) {
    if (!std::filesystem::exists(corpus())) GTEST_SKIP() << "no corpus at " << corpus();
    struct Case {
        std::string file;
        std::string language;
        std::string encoding;
    };
    // GB18030 is a superset of GB2312 and GBK, which is why the files named after those two are
    // expected under the wider name and still give the same text.
    const std::vector<Case> cases = {
        {"GNOME__gnome-subtitles/CC Mayer and Bettle Animation.srt", "en", "WINDOWS-1252"},
        {"byroot__pysrt/windows-1252.srt", "fr", "WINDOWS-1252"},
        {"helgeholm__srt2vtt/understand-cp1252.srt", "da", "WINDOWS-1252"},
        {"AlexPoint__SubtitlesParser/4989_ES.srt", "es", "WINDOWS-1252"},
        {"SubtitleEdit__subtitleedit/auto_detect_windows-1250.srt", "hr", "WINDOWS-1250"},
        {"AlexPoint__SubtitlesParser/Wiedzmin.s01e01.DVDRip.DreamLair.srt", "hu", "WINDOWS-1250"},
        {"SubtitleEdit__subtitleedit/auto_detect_windows-1251.srt", "sr", "WINDOWS-1251"},  // Serbian
        {"AlexPoint__SubtitlesParser/jPod.S01E01.HDTV.XviD-2HD.srt", "ru", "WINDOWS-1251"},
        {"AlexPoint__SubtitlesParser/Salvage.SRT", "ar", "WINDOWS-1256"},
        {"helgeholm__srt2vtt/forced-cp1256.srt", "ar", "WINDOWS-1256"},
        {"cdown__srt/gb2312.srt", "zh", "GB18030"},
        {"ylysyym__aspasia/gbk.srt", "zh", "GB18030"},
    };
    for (const Case& c : cases) {
        const std::string bytes = test_support::read_file(corpus() / c.file);
        const encoding::DecodedInput input = encoding::decode_input(bytes, "auto", c.language);
        EXPECT_EQ(input.encoding, c.encoding) << c.file;
        // The reference converts the whole file with iconv, so decode_input may not trim the text
        // or change its line ends for these files.
        EXPECT_EQ(input.text, iconv_text(bytes, c.encoding, "UTF-8")) << c.file;
        try {
            // The same bytes with no encoding name must be refused, and the command in the message
            // must carry the encoding found above, for example "iconv -f WINDOWS-1250 -t UTF-8".
            encoding::decode_input(bytes, "", c.language);
            ADD_FAILURE() << c.file << ": taken as UTF-8";
        } catch (const encoding::InputError& e) {
            EXPECT_NE(std::string(e.what()).find("iconv -f " + c.encoding + " -t UTF-8"), std::string::npos)
                << e.what();
        }
    }
}

TEST(Reading, ChecksHowMuchWasRead) {
    const std::string kTime = "00:00:01,000 --> 00:00:02,500";
    struct Case {
        std::string text;
        bool lenient;
        std::string failure;  // part of the message, or "" for none
    };
    // A time line with a dot, or with a one-digit hour, is not read in strict mode. With one time
    // line read out of two, exactly half is missing and the document passes; with one out of
    // three, two are missing and it is refused. The lenient flag makes that same text pass. Empty
    // text passes as well, whereas text without a single recognised cue does not.
    const std::vector<Case> cases = {
        {"1\n" + kTime + "\nA\n\n", false, ""},
        {"", false, ""},
        {"hello\n", false, "aucun sous-titre reconnu"},
        {"1\n00:00:01.000 --> 00:00:02.000\nA\n", false, "aucun sous-titre reconnu"},
        // Half read: written. Fewer: refused.
        {"1\n" + kTime + "\nA\n\n2\n0:00:03,000 --> 0:00:04,000\nB\n", false, ""},
        {"1\n" + kTime + "\nA\n\n2\n0:00:03,000 --> 0:00:04,000\nB\n\n3\n0:00:05,000 --> 0:00:06,000\nC\n", false,
         "plus de la moitié des lignes de temps ne sont pas lues"},
        {"1\n" + kTime + "\nA\n\n2\n0:00:03,000 --> 0:00:04,000\nB\n\n3\n0:00:05,000 --> 0:00:06,000\nC\n", true, ""},
    };
    for (const Case& c : cases) {
        const Document doc = subtitles::parse_srt_text(c.text, {.lenient = c.lenient});
        if (c.failure.empty()) {
            EXPECT_NO_THROW(encoding::check_reading(doc)) << c.text;
            continue;
        }
        try {
            encoding::check_reading(doc);
            ADD_FAILURE() << c.text << ": passed";
        } catch (const encoding::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace encoding
