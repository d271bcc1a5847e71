// A cue longer than any subtitle is refused by every reader, before its text is copied.
#include <gtest/gtest.h>

#include <string>

#include "subtitles/document.hpp"

namespace subtitles {
namespace {

const std::string kAssHead =
    "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

struct Case {
    const char* name;
    Format format;
    bool lenient;
    std::string (*file)(const std::string& text);  // a short cue, then a cue of `text` at line 5
    std::size_t line;                              // where that cue starts
};

std::string srt_file(const std::string& text) {
    return "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\n" + text + "\n";
}

// A timing line that only the lenient reading takes, and the long text in a later paragraph.
std::string lenient_srt_file(const std::string& text) {
    return "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03.000 --> 00:00:04.000\nFirst\n\n" + text + "\n";
}

std::string vtt_file(const std::string& text) {
    return "WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n\n00:03.000 --> 00:04.000\n" + text + "\n";
}

std::string ass_file(const std::string& text) {
    return kAssHead + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello\n" +
           "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,," + text + "\n";
}

const Case kCases[] = {
    {"SubRip", Format::srt, false, srt_file, 5},
    {"SubRip read leniently", Format::srt, true, srt_file, 5},
    {"SubRip read leniently, in a later paragraph", Format::srt, true, lenient_srt_file, 5},
    {"WebVTT", Format::vtt, false, vtt_file, 6},
    {"ASS", Format::ass, false, ass_file, 7},
};

TEST(CueLength, EveryReaderRefusesACueLongerThanAnySubtitleAndSaysWhere) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            read_document(c.format, c.file(std::string(kLongestCueText + 1, 'a')), {.lenient = c.lenient});
            ADD_FAILURE() << "read";
        } catch (const SubtitleReadError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("ligne " + std::to_string(c.line) + " a 65 Kio"), std::string::npos) << message;
            EXPECT_NE(message.find("plus de 64 Kio"), std::string::npos) << message;
            EXPECT_NE(message.find("gardé"), std::string::npos) << message;
        }
    }
}

// Lines of words, as a long cue would have them: the text itself, not one line, is measured.
TEST(CueLength, EveryReaderRefusesManyLinesThatMakeOneCueTooLong) {
    std::string lines;
    while (lines.size() <= kLongestCueText) lines += "A line of a cue that goes on.\n";
    lines.pop_back();
    for (const Case& c : kCases) {
        if (c.format == Format::ass) continue;  // one Dialogue line is one cue
        SCOPED_TRACE(c.name);
        EXPECT_THROW(read_document(c.format, c.file(lines), {.lenient = c.lenient}), SubtitleReadError);
    }
}

TEST(CueLength, EveryReaderTakesACueJustAtTheLimit) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = c.file == lenient_srt_file ? std::string("First ").size() : 0;
        const Document document =
            read_document(c.format, c.file(std::string(kLongestCueText - before, 'a')), {.lenient = c.lenient});
        ASSERT_FALSE(document.subtitles.empty());
        EXPECT_EQ(document.subtitles.back().text.size(), kLongestCueText);
    }
}

}  // namespace
}  // namespace subtitles
