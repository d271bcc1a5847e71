#include "subtitles/ass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "encoding/reading.hpp"
#include "encoding/text_encoding.hpp"
#include "subtitles/document.hpp"
#include "tests/support/files.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {
namespace {

const std::string kHeader =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
const std::string kPrefix = "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,";

Document read_text_field(const std::string& field, bool line_breaks = false) {
    return read_ass(kHeader + kPrefix + field + "\n", {.line_breaks = line_breaks});
}

// The Text field written with `translation` as the line's only unit.
std::string written_field(const std::string& field, const std::string& translation, bool line_breaks = false) {
    const Document doc = read_text_field(field, line_breaks);
    EXPECT_EQ(doc.subtitles.size(), 1u) << field;
    if (doc.subtitles.size() != 1) return "";
    std::vector<Subtitle> cues = doc.subtitles;
    cues[0].text = translation;
    const std::string out = write_document(doc, cues);
    const std::string start = kHeader + kPrefix;
    EXPECT_EQ(out.substr(0, start.size()), start);
    EXPECT_TRUE(out.ends_with("\n"));
    return out.substr(start.size(), out.size() - start.size() - 1);
}

// What is sent and what is written back, rule by rule.
TEST(AssText, SendsTheWordsAndWritesTheBlocksBack) {
    struct Case {
        std::string field;
        std::string unit;           // lines joined by a space
        std::string unit_by_lines;  // lines joined by LF
        std::string translation;
        std::string written;
    };
    const std::string nbsp = "\xC2\xA0";
    const std::string wj = "\xE2\x81\xA0";
    const std::vector<Case> cases = {
        {"Hello, world", "Hello, world", "Hello, world", "Bonjour, monde", "Bonjour, monde"},
        {"{\\an8}Hello", "Hello", "Hello", "Salut", "{\\an8}Salut"},
        // A block that applies to the whole text stays where it was.
        {"{\\i1}Hello{\\i0}", "Hello", "Hello", "Salut", "{\\i1}Salut{\\i0}"},
        {"{\\*}Sounds low-tech.{\\*She said}", "Sounds low-tech.", "Sounds low-tech.", "X", "{\\*}X{\\*She said}"},
        // Toggles inside the text go as tags, and come back as the blocks they were.
        {"Weren't {\\i1}we{\\i0} supposed", "Weren't <i>we</i> supposed", "Weren't <i>we</i> supposed",
         "N'étions-<i>nous</i> pas", "N'étions-{\\i1}nous{\\i0} pas"},
        {"{\\i1}text{\\i0}text", "<i>text</i>text", "<i>text</i>text", "<i>A</i>B", "{\\i1}A{\\i0}B"},
        {"a {\\b1}b{\\b0} {\\u1}c{\\u0}", "a <b>b</b> <u>c</u>", "a <b>b</b> <u>c</u>", "<u>x</u> <b>y</b>",
         "{\\u1}x{\\u0} {\\b1}y{\\b0}"},
        // A reset closes the toggles it ends, and is put at the end of its line.
        {"Normal {\\b1}Bold{\\r} end", "Normal <b>Bold</b> end", "Normal <b>Bold</b> end", "N <b>G</b> f",
         "N {\\b1}G{\\b0} f{\\r}"},
        // Other blocks inside the text go to the start of their line.
        {"Switching {\\fnTimes}font, {\\r}and", "Switching font, and", "Switching font, and", "X", "{\\fnTimes}X{\\r}"},
        {"a {\\b1}b{\\r}, {\\i1}c{\\r}", "a <b>b</b>, <i>c</i>", "a <b>b</b>, <i>c</i>", "X", "X{\\r}"},
        {"a {\\b1}b{\\r}, {\\i1}c", "a <b>b</b>, <i>c</i>", "a <b>b</b>, <i>c</i>", "<i>X</i> Y",
         "{\\i1}X{\\i0} Y{\\r}"},
        {"a {\\b1}b{\\r}, {\\i1}c", "a <b>b</b>, <i>c</i>", "a <b>b</b>, <i>c</i>", "X <i>Y", "X {\\i1}Y{\\r}"},
        {"a {\\i1}b\\Nc{\\r} d", "a <i>b c</i> d", "a <i>b\nc</i> d", "<i>X\nY</i> Z", "{\\i1}X\\NY{\\i0} Z{\\r}"},
        {"Natsuki{**-san}, I", "Natsuki, I", "Natsuki, I", "N", "{**-san}N"},
        // Lines: each keeps its blocks when the translation has as many.
        {"One\\NTwo", "One Two", "One\nTwo", "Un\nDeux", "Un\\NDeux"},
        {"One\\nTwo", "One Two", "One\nTwo", "Un\nDeux", "Un\\nDeux"},
        {"One\\NTwo", "One Two", "One\nTwo", "Un deux", "Un deux"},
        {"{\\i1}A{\\i0}\\N{\\i1}B{\\i0}", "A B", "A\nB", "X\nY", "{\\i1}X{\\i0}\\N{\\i1}Y{\\i0}"},
        {"{\\i1}A{\\i0}\\N{\\i1}B{\\i0}", "A B", "A\nB", "X Y", "{\\i1}X Y{\\i0}"},
        // Toggles that go as tags in one line go so in all: the blocks of lines cannot wrap what they no longer hold.
        {"x {\\i1}a{\\i0}\\N{\\i1}b{\\i0}", "x <i>a</i> <i>b</i>", "x <i>a</i>\n<i>b</i>", "<i>X</i> Y",
         "{\\i1}X{\\i0} Y"},
        {"{\\an5}A\\N{\\c&H0000FF&}B", "A B", "A\nB", "X Y", "{\\an5}{\\c&H0000FF&}X Y"},
        {"A\\N\\NB", "A B", "A\nB", "X\nY", "X\\N\\NY"},
        {"  A  ", "A", "A", "X", "  X  "},
        // A variation selector or a joiner belongs to the character before it.
        {"Go \u2764\uFE0F", "Go \u2764\uFE0F", "Go \u2764\uFE0F", "\u2764\uFE0F Allez", "\u2764\uFE0F Allez"},
        {"\u2009A\\N\u2009{\\i1}B{\\i0}", "A B", "A\nB", "X Y", "\u2009\u2009{\\i1}X Y{\\i0}"},
        // Hard spaces.
        {"a\\hb", "a" + nbsp + "b", "a" + nbsp + "b", "c" + nbsp + "d", "c\\hd"},
        {"\\h\\hA", "A", "A", "X", "\\h\\hX"},
        // Karaoke: one block at the start with the line's total time.
        {"{\\k10}And {\\k5}now {\\k20}for", "And now for", "And now for", "Et maintenant", "{\\k35}Et maintenant"},
        {"{\\k100}{\\k200}a{\\k100}bc{\\k200}d", "abcd", "abcd", "x", "{\\k600}x"},
        {"{\\an8\\kf50}ka{\\kf20}ra{\\K70}o", "karao", "karao", "x", "{\\kf140}{\\an8}x"},
        // Drawings are never sent.
        {"{\\p1}m 0 0 l 1 1{\\p0}Hi", "Hi", "Hi", "Salut", "{\\p1}m 0 0 l 1 1{\\p0}Salut"},
        {"Hi{\\p2}m 0 0 l 1 1", "Hi", "Hi", "Salut", "Salut{\\p2}m 0 0 l 1 1"},
        {"Hi\\N{\\p1}m 0 0 l 1 1", "Hi", "Hi", "X\nY", "X\\NY{\\p1}m 0 0 l 1 1"},
        {"a{\\p1}m 0 0{\\p0}b{\\p1}m 0 0{\\p0}c", "abc", "abc", "x", "{\\p1}m 0 0{\\p0}{\\p1}m 0 0{\\p0}x"},
        {"{\\pos(1,2)}Hi", "Hi", "Hi", "Salut", "{\\pos(1,2)}Salut"},
        // An unclosed brace opens no block; an escaped one neither.
        {"Hello {world", "Hello {world", "Hello {world", "Salut {monde", "Salut (monde"},
        // A field that escapes its braces keeps the escape in its translation; one that does not, gets none.
        {"A \\{note\\} here", "A \\{note\\} here", "A \\{note\\} here", "Une \\{note\\} {ici}", "Une \\{note\\} (ici)"},
        {"Hi", "Hi", "Hi", "a \\{b\\}", "a \\(b\\)"},
        // What the server sends never becomes ASS syntax.
        {"Hi", "Hi", "Hi", "a{\\pos(1,2)}b\\Nc\\nd\\he\\",
         "a(\\pos(1,2))b\\" + wj + "Nc\\" + wj + "nd\\" + wj + "he\\" + wj},
        {"Hi", "Hi", "Hi", "a\r\nb", "a \\Nb"},
        // Controls that turn the text around, which the source lacked, go; the source's own stay in its frame.
        {"Hi", "Hi", "Hi", "\u202Ea\u2066b\u2069", "ab"},
        {"\u202BHi", "Hi", "Hi", "\u202Ea", "\u202Ba"},
        {"a {\\i1}b\\N{\\r}c", "a <i>b c</i>", "a <i>b\nc</i>", "x <i>y</i> z", "{\\r}x {\\i1}y{\\i0} z"},
        // A style left on at the end of the text is ended there.
        {"a {\\i1}b", "a <i>b</i>", "a <i>b</i>", "x <i>y</i>", "x {\\i1}y{\\i0}"},
        {"a {\\i1}b\\N{\\b1}c{\\r}\\Nd {\\i1}e", "a <i>b c</i> d <i>e</i>", "a <i>b\nc</i>\nd <i>e</i>", "x <i>y</i>",
         "{\\b1}x {\\i1}y{\\i0}{\\r}"},
        // A line without text that ends a style ends it for the text before; it gives no text of its own.
        {"o{\\i1}e\\N{\\i0}", "o<i>e</i>", "o<i>e</i>", "x <i>y</i>", "x {\\i1}y\\N{\\i0}"},
        {"{\\i1}\\N{\\i0}\\Nx{\\i1}y", "x<i>y</i>", "x<i>y</i>", "<i>a</i> b", "\\N\\N{\\i1}a{\\i0} b"},
        // One that starts a style before any text starts it for the first text.
        {"{\\i1}\\N&{\\i0}\\Nx{\\i1}y", "<i>&</i> x<i>y</i>", "<i>&</i>\nx<i>y</i>", "<i>Y</i>\nZ",
         "\\N{\\i1}Y{\\i0}\\NZ"},
        // A style switched on after a reset at a line's end is written back after it, for the next line.
        {"a b{\\r}{\\i1} \\N&{\\i0}\\Nx{\\i1}y", "a b<i> &</i> x<i>y</i>", "a b<i>\n&</i>\nx<i>y</i>",
         "c d<i>\nE</i>\nf<i>g</i>", "c d{\\r}{\\i1} \\NE{\\i0}\\Nf{\\i1}g{\\i0}"},
        {"The {\\b1}Bold{\\r}, mp {\\i1}\\N&{\\i0}\\Nx{\\i1}y", "The <b>Bold</b>, mp<i> &</i> x<i>y</i>",
         "The <b>Bold</b>, mp<i>\n&</i>\nx<i>y</i>", "Le <b>G</b>, m<i>\nE</i>\nf<i>g</i>",
         "Le {\\b1}G{\\b0}, m{\\r}{\\i1} \\NE{\\i0}\\Nf{\\i1}g{\\i0}"},
        // One that a line without text switches on after a reset at the end of the line before goes back to it.
        {"a {\\i1}b{\\i0}{\\r}\\N{\\i1}\\Nc", "a <i>b</i><i> c</i>", "a <i>b</i><i>\nc</i>", "x <i>y</i><i>\nz</i>",
         "x {\\i1}y{\\i0}{\\r}\\N{\\i1}\\Nz{\\i0}"},
        {"o{\\i0},{\\r}\\N{\\i1}\\Nx", "o</i>,<i> x</i>", "o</i>,<i>\nx</i>", "a</i>,<i>\nb</i>",
         "a{\\i0},{\\r}\\N{\\i1}\\Nb{\\i0}"},
        // A reset on a line without text ends the styles for the lines after it; what it switches on after
        // the reset stays after it.
        {"a {\\i1}b{\\i0}\\N{\\i1}{\\r}\\Nc", "a <i>b</i><i></i> c", "a <i>b</i><i></i>\nc", "x <i>y</i>\nz",
         "x {\\i1}y{\\i0}\\N{\\r}\\Nz"},
        {"{\\i1}{\\r}\\Nx {\\i1}y", "x <i>y</i>", "x <i>y</i>", "a <i>b</i>", "{\\r}\\Na {\\i1}b{\\i0}"},
        {"o\\N{\\r\\i1}\\Nx{\\i1}y", "o<i> x<i>y</i>", "o<i>\nx<i>y</i>", "a<i>\nb<i>c</i>",
         "a\\N{\\r}{\\i1}\\Nb{\\i1}c{\\i0}"},
        // Tags of the answer's own go; a "<" that starts none stays.
        {"Hi", "Hi", "Hi", "<i>a</i> <c.x>b</c> x<3", "a b x<3"},
        {"Hi", "Hi", "Hi", "<<salut>> <br> x<y>z", "<<salut>> x<y>z"},
        {"I <3 u", "I <3 u", "I <3 u", "<i>a</i> <3", "<i>a</i> <3"},
        {"<i>a</i> {\\i1}b{\\i0} {\\b1}c{\\b0}", "<i>a</i> b <b>c</b>", "<i>a</i> b <b>c</b>", "<i>x</i> <b>y</b>",
         "{\\i1}{\\i0}<i>x</i> {\\b1}y{\\b0}"},
        {"a {\\i1}b{\\i0} <{}i>", "a b <i>", "a b <i>", "x <i>y", "{\\i1}{\\i0}{}x <i>y"},
        {"Hi {\\i1}x{\\i0}", "Hi <i>x</i>", "Hi <i>x</i>", "a\\<i>b</i>", "a\\" + wj + "{\\i1}b{\\i0}"},
        {"{\\i1}Hi{\\i0}", "Hi", "Hi", "a\\", "{\\i1}a\\" + wj + "{\\i0}"},
        {"Hi", "Hi", "Hi", "", ""},
    };
    for (const Case& c : cases) {
        for (const bool line_breaks : {false, true}) {
            const Document doc = read_text_field(c.field, line_breaks);
            ASSERT_EQ(doc.subtitles.size(), 1u) << c.field;
            EXPECT_EQ(doc.subtitles[0].text, line_breaks ? c.unit_by_lines : c.unit) << c.field;
        }
        EXPECT_EQ(written_field(c.field, c.translation, true), c.written) << c.field << " <- " << c.translation;
    }
}

TEST(AssText, LeavesTextThatShowsNothingUnsent) {
    for (const std::string field : {"", "   ", "{\\an8}", "\\N\\h\\n", "{\\p1}m 0 0 l 10 10{\\p0}", "{\\k20}{\\k30}",
                                    "{\\p1}m 0 0\\Nl 1 1", "\xE2\x80\x8B", "{a}{b} {c}"}) {
        const std::string file = kHeader + kPrefix + field + "\n";
        const Document doc = read_ass(file);
        EXPECT_TRUE(doc.subtitles.empty()) << field;
        EXPECT_EQ(write_document(doc, {}), file);
    }
}

TEST(AssFile, ReadsEachDialogueLineAsTheFormatSays) {
    const std::string file =
        " [Script Info]\r\n"
        " Title: x\r\n"
        "[events]\r\n"
        "Format: Start, End, Style, Text\r\n"
        "Comment: 0:00:00.00,0:00:01.00,Default,not read\r\n"
        "Dialogue: 0:00:01.00,0:00:02.50,Top,First, with commas, here\r\n"
        "Dialogue:0:00:03.00,0:00:04.00,Default,{\\an8}\r\n"
        "  dialogue:  1:02:03.4,1:02:05.67,Default, Third\r\n"
        "Dialogue: -0:00:06.84,0:00:07.00,Default,Negative\r\n"
        "Dialogue: 0:00:04:56,Invalid,Default,Bad end\r\n"
        "Dialogue: 0:00:10.00,0:00:11.00\r\n"
        "Not understood line\r\n"
        "Dialogue: 0:00:12.00,0:00:13.00,Default,Last";
    const Document doc = read_ass(file);
    const std::vector<Subtitle> expected = {
        {"1", "00:00:01,000 --> 00:00:02,500", "First, with commas, here", "Top"},
        {"3", "01:02:03,400 --> 01:02:05,670", "Third", "Default"},
        {"4", "", "Negative", "Default"},
        {"5", "", "Bad end", "Default"},
        {"7", "00:00:12,000 --> 00:00:13,000", "Last", "Default"},
    };
    EXPECT_EQ(doc.subtitles, expected);
    EXPECT_EQ(doc.format, Format::ass);
    // The line with too few fields is kept as it is, and said.
    ASSERT_TRUE(doc.first_untaken);
    EXPECT_EQ(doc.first_untaken->number, 11u);
    EXPECT_EQ(doc.first_untaken->content, "Dialogue: 0:00:10.00,0:00:11.00");
    EXPECT_EQ(write_document(doc, doc.subtitles), file);

    std::vector<Subtitle> cues = doc.subtitles;
    for (Subtitle& cue : cues) cue.text = "T\n" + cue.text;
    std::string out = file;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"First, with", "T\\NFirst, with"},
                                                                                   {" Third", " T\\NThird"},
                                                                                   {",Negative", ",T\\NNegative"},
                                                                                   {",Bad end", ",T\\NBad end"},
                                                                                   {",Last", ",T\\NLast"}})
        out.replace(out.find(from), from.size(), to);
    EXPECT_EQ(write_document(doc, cues), out);
}

// A line with an Effect is shown alone; a karaoke templater's is drawing, kept as read.
TEST(AssFile, TellsLinesWithAnEffect) {
    struct Case {
        std::string effect;
        bool stands_alone;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"", false, false},
        {"fx", true, true},
        {"FX", true, true},
        {"template syl noblank", true, true},
        {"code once", true, true},
        {"mixin line", true, true},
        {"Banner;20;0;0", true, false},
        {"Scroll up;0;100;10", true, false},
        {"karaoke", true, false},
        {"fxsomething", true, false},
    };
    for (const Case& c : cases) {
        const std::string file =
            kHeader + "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0," + c.effect + ",{\\k20}to{\\k30}ki\n";
        const Document doc = read_ass(file);
        ASSERT_EQ(doc.subtitles.size(), 1u) << c.effect;
        EXPECT_EQ(doc.subtitles[0].text, "toki") << c.effect;
        EXPECT_EQ(doc.subtitles[0].stands_alone, c.stands_alone) << c.effect;
        EXPECT_EQ(doc.subtitles[0].kept, c.kept) << c.effect;
        EXPECT_EQ(write_document(doc, doc.subtitles), file) << c.effect;
    }
    // Without an Effect field, no line has one.
    const Document doc = read_ass("[Events]\nFormat: Start, End, Style, Text\nDialogue: 0:00:01.00,0:00:02.00,S,fx\n");
    ASSERT_EQ(doc.subtitles.size(), 1u);
    EXPECT_FALSE(doc.subtitles[0].stands_alone || doc.subtitles[0].kept);
}

TEST(AssFile, KeepsLoneCarriageReturnsAndAByteOrderMark) {
    const std::string file =
        "\xEF\xBB\xBF[Events]\rFormat: Start, End, Style, Text\rDialogue: 0:00:01.00,0:00:02.00,"
        "S,A\\NB\r\nDialogue: 0:00:03.00,0:00:04.00,S,C\r";
    const Document doc = read_ass(file, {.line_breaks = true});
    ASSERT_EQ(doc.subtitles.size(), 2u);
    EXPECT_EQ(doc.subtitles[0].text, "A\nB");
    EXPECT_EQ(write_document(doc, doc.subtitles), file);
    EXPECT_EQ(write_document(doc, {{"1", "", "X\nY\nZ"}, {"2", "", "W"}}),
              "\xEF\xBB\xBF[Events]\rFormat: Start, End, Style, Text\rDialogue: 0:00:01.00,0:00:02.00,"
              "S,X\\NY\\NZ\r\nDialogue: 0:00:03.00,0:00:04.00,S,W\r");
}

TEST(AssFile, RefusesFilesWithoutTheFormatOfTheirEvents) {
    struct Case {
        std::string file;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"1\n00:00:01,000 --> 00:00:02,000\nHello\n", {"[Events]", "ASS"}},
        {"[Script Info]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n", {"[Events]"}},
        {"[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\nFormat: Start, End, Text\n",
         {"ligne 2", "Format: Layer"}},
        {"[Events]\nFormat: Layer, Start, End, Style\nDialogue: 0,0:00:01.00,0:00:02.00,Default\n",
         {"ligne 2", "Text"}},
        {"[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,\xE9t\xE9\n", {"UTF-8", "iconv"}},
    };
    for (const Case& c : cases) {
        try {
            read_ass(c.file);
            ADD_FAILURE() << c.file << ": accepted";
        } catch (const SubtitleReadError& e) {
            for (const std::string& part : c.said)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

std::filesystem::path corpus() { return ASS_CORPUS_DIR; }

// The lines of a text, each with its line end.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        end += text.compare(end, 2, "\r\n") == 0 ? 2 : end < text.size() ? 1 : 0;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

// How many fields come before the Text field, by the file's last Format line of [Events].
std::size_t fields_before_text(const std::string& text) {
    std::size_t fields = 0;
    bool events = false;
    for (const std::string& line : lines_of(text)) {
        const std::string trimmed =
            line.substr(line.find_first_not_of(" \t") == std::string::npos ? 0 : line.find_first_not_of(" \t"));
        if (trimmed.starts_with("[")) events = trimmed.starts_with("[Events]") || trimmed.starts_with("[events]");
        if (events && trimmed.starts_with("Format:"))
            fields = static_cast<std::size_t>(std::count(trimmed.begin(), trimmed.end(), ','));
    }
    return fields;
}

// The line up to its Text field.
std::string before_text(const std::string& line, std::size_t fields) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < fields && pos != std::string::npos; ++i) pos = line.find(',', pos + (i > 0));
    return pos == std::string::npos ? line : line.substr(0, pos + 1);
}

// Every file of the corpus, in UTF-8 as the job decodes it.
// The lines of `bytes` that are not UTF-8 converted from `encoding`, the others
// as they are: how a user rewrites a file that mixes them, which the program keeps.
std::string with_stray_lines_rewritten(const std::string& bytes, const std::string& encoding) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t newline = bytes.find('\n', at);
        const std::size_t end = newline == std::string::npos ? bytes.size() : newline + 1;
        const std::string line = bytes.substr(at, end - at);
        text += utf8::find_invalid(line) ? encoding::convert_to_utf8(line, encoding) : line;
        at = end;
    }
    return text;
}

std::map<std::string, std::string> corpus_texts() {
    // The encodings the files are in, for those without a byte-order mark that are not UTF-8.
    const std::map<std::string, std::string> legacy = {{"AlexPoint__SubtitlesParser/HP2.ssa", "WINDOWS-1252"}};
    // It mixes UTF-8 with a Windows-1252 line, which no encoding reads whole.
    const std::string mixed = "AlexPoint__SubtitlesParser/HellBoy 2 The Golden Army.ssa";
    std::map<std::string, std::string> texts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus())) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
        const std::string name = std::filesystem::relative(entry.path(), corpus()).string();
        std::string bytes = test_support::read_file(entry.path().string());
        if (name == mixed) bytes = with_stray_lines_rewritten(bytes, "WINDOWS-1252");
        const auto encoding = legacy.find(name);
        texts[name] =
            encoding::decode_input(std::move(bytes), encoding == legacy.end() ? "auto" : encoding->second, "en").text;
    }
    return texts;
}

// Every file of the corpus comes back byte for byte, and a translation changes only the texts of its dialogues.
TEST(AssOnRealFiles, RoundTripsAndChangesOnlyTheTexts) {
    if (!std::filesystem::exists(corpus())) GTEST_SKIP() << "no corpus at " << corpus();
    const std::map<std::string, std::size_t> units = {
        {"Arnavion__libjass/kfx.ass", 1},           {"CoffeeStraw__PyonFX/in.ass", 32},
        {"simonrepp__titlekit/authentic.ass", 464}, {"otsaloma__gaupol/ssa.ssa", 10},
        {"papnkukn__subsrt/sample.ass", 1},         {"androidx__media/typical_utf16le.ass", 3}};
    std::size_t files = 0;
    for (const auto& [name, text] : corpus_texts()) {
        ++files;
        for (const bool line_breaks : {false, true}) {
            const Document doc = read_ass(text, {.line_breaks = line_breaks});
            EXPECT_FALSE(doc.first_untaken) << name;
            if (const auto known = units.find(name); known != units.end()) {
                EXPECT_EQ(doc.subtitles.size(), known->second) << name;
            }
            EXPECT_TRUE(write_document(doc, doc.subtitles) == text) << name;
            // A server that gives each text back as sent, its lines joined, changes nothing either.
            std::vector<Subtitle> joined = doc.subtitles;
            for (Subtitle& cue : joined) std::replace(cue.text.begin(), cue.text.end(), '\n', ' ');
            EXPECT_TRUE(write_document(doc, joined) == text) << name;

            std::vector<Subtitle> marked = doc.subtitles;
            for (Subtitle& cue : marked) cue.text = "[T] " + cue.text;
            const std::string out = write_document(doc, marked);
            const Document again = read_ass(out, {.line_breaks = line_breaks});
            ASSERT_EQ(again.subtitles.size(), marked.size()) << name;
            for (std::size_t i = 0; i < marked.size(); ++i) {
                EXPECT_EQ(again.subtitles[i].text, marked[i].text) << name << " " << marked[i].index;
                EXPECT_EQ(again.subtitles[i].index, marked[i].index) << name;
            }
            const std::vector<std::string> before = lines_of(text);
            const std::vector<std::string> after = lines_of(out);
            ASSERT_EQ(before.size(), after.size()) << name;
            const std::size_t fields = fields_before_text(text);
            std::size_t changed = 0;
            for (std::size_t i = 0; i < before.size(); ++i) {
                if (before[i] == after[i]) continue;
                ++changed;
                EXPECT_EQ(before_text(before[i], fields), before_text(after[i], fields)) << name << ":" << i + 1;
                EXPECT_TRUE(after[i].ends_with(before[i].ends_with("\r\n") ? "\r\n"
                                               : before[i].ends_with("\r") ? "\r"
                                               : before[i].ends_with("\n") ? "\n"
                                                                           : ""))
                    << name << ":" << i + 1;
            }
            EXPECT_EQ(changed, doc.subtitles.size()) << name;
        }
    }
    EXPECT_EQ(files, 26u);
}

}  // namespace
}  // namespace subtitles
