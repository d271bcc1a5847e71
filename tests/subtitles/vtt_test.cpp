#include "subtitles/vtt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>

#include "subtitles/document.hpp"
#include "tests/support/files.hpp"

namespace subtitles {

void PrintTo(const Subtitle& unit, std::ostream* out) {
    *out << "{" << unit.index << ", " << unit.timestamp << ", \"" << unit.text << "\", voice \"" << unit.voice << "\"}";
}

namespace {

const std::string kTiming = "00:01.000 --> 00:02.500";
const std::string kCanonical = "00:00:01,000 --> 00:00:02,500";

std::vector<std::string> texts_of(const Document& document) {
    std::vector<std::string> texts;
    for (const Subtitle& unit : document.subtitles) texts.push_back(unit.text);
    return texts;
}

// Each unit's text replaced by `change` of it.
template <typename Change>
std::string write_changed(const Document& document, Change change) {
    std::vector<Subtitle> units = document.subtitles;
    for (Subtitle& unit : units) unit.text = change(unit.text);
    return write_document(document, units);
}

std::string marked(const std::string& text) { return "[T]" + text; }

std::string lines_joined(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// "[T]" at the start of each line: no line starts as it did.
std::string mark_lines(const std::string& text) {
    std::string out = "[T]";
    for (const char c : text) out += c == '\n' ? std::string("\n[T]") : std::string(1, c);
    return out;
}

// The units a cue's text gives, and what each shows and is said by.
TEST(VttReader, TakesTheWrappersOffCuesAndLines) {
    struct Case {
        std::string cue_text;
        std::vector<std::string> texts;  // read with line breaks
        std::vector<std::string> voices;
    };
    const std::vector<Case> cases = {
        {"Hello", {"Hello"}, {""}},
        {"<i>Hello</i>", {"Hello"}, {""}},
        {"<i>Hello\nworld</i>", {"Hello\nworld"}, {""}},
        {"<i>Hello</i>\n<i>world</i>", {"Hello\nworld"}, {""}},
        {"<v Roger Bingham>We are here", {"We are here"}, {"Roger Bingham"}},
        {"<v.loud Roger>We are\nin New York", {"We are\nin New York"}, {"Roger"}},
        {"<v A>Hi!\n<v B>Hello!", {"Hi!", "Hello!"}, {"A", "B"}},
        {"<v A>Hi!</v>\n<v B>Hello!</v>", {"Hi!", "Hello!"}, {"A", "B"}},
        {"<v A>Hi!\nHow are you?\n<v B>Fine.", {"Hi!\nHow are you?", "Fine."}, {"A", "B"}},
        {"<v A>Hi!\nHow are you?\n<v A>Fine.", {"Hi!\nHow are you?", "Fine."}, {"A", "A"}},
        {"<v A>Hi!\n<v B>Yes</v> and no\n<i>one\ntwo", {"Hi!\n<v B>Yes</v> and no", "one\ntwo"}, {"A", ""}},
        {"<i>- Hi!</i>\n- Hello!", {"- Hi!", "- Hello!"}, {"", ""}},
        {"<c.yellow><b>Hi</b></c>", {"Hi"}, {""}},
        {"<lang en>Hi</lang>", {"Hi"}, {""}},
        // Markup inside a line stays as written; timestamps go.
        {"Say <i>yes</i> now", {"Say <i>yes</i> now"}, {""}},
        {"<i>Say</i> yes", {"<i>Say</i> yes"}, {""}},
        {"a<00:00:01.500><c> b</c>", {"a<c> b</c>"}, {""}},
        {"<ruby>漢<rt>kan</rt></ruby>", {"<ruby>漢<rt>kan</rt></ruby>"}, {""}},
        // Character references, decoded outside tags.
        {"Tom &amp; Jerry &lt;3 &gt; a&nbsp;b &#233;&#x4E2D; &lrm;x", {"Tom & Jerry <3 > a\u00A0b é中 \u200Ex"}, {""}},
        {"AT&T &unknown; &#0; &#10;", {"AT&T &unknown; \uFFFD &#10;"}, {""}},
        // A well-formed reference of another name stays as written, even one that an older one begins.
        {"&notin; &ampere; &divideontimes;", {"&notin; &ampere; &divideontimes;"}, {""}},
        // The older references also read without their semicolon, as browsers read them.
        {"Tom &amp Jerry &copy2 &lt3 &euro &lrm &pound;5 &AMP &Eacute; &amp b;",
         {"Tom & Jerry \u00A92 <3 &euro &lrm \u00A35 & \u00C9 & b;"},
         {""}},
        {std::string("a\0b", 3), {"a\uFFFDb"}, {""}},
        // Nothing to send.
        {"<i></i>", {}, {}},
        {"<00:00:01.000>", {}, {}},
        {"&nbsp;", {}, {}},
    };
    for (const Case& c : cases) {
        const std::string file = "WEBVTT\n\n" + kTiming + "\n" + c.cue_text + "\n";
        const Document document = read_vtt(file, {.line_breaks = true});
        EXPECT_EQ(texts_of(document), c.texts) << c.cue_text;
        std::vector<std::string> voices;
        for (const Subtitle& unit : document.subtitles) voices.push_back(unit.voice.str());
        EXPECT_EQ(voices, c.voices) << c.cue_text;
        EXPECT_EQ(write_document(document, document.subtitles), file) << c.cue_text;
        // Translated, read again: the same units, wherever the lines were joined.
        for (const bool line_breaks : {false, true}) {
            const Document read = read_vtt(file, {.line_breaks = line_breaks});
            const Document again = read_vtt(write_changed(read, mark_lines), {.line_breaks = line_breaks});
            std::vector<Subtitle> expected = read.subtitles;
            for (Subtitle& unit : expected) unit.text = mark_lines(unit.text);
            EXPECT_EQ(again.subtitles, expected) << c.cue_text;
        }
    }
}

TEST(VttReader, JoinsLinesWithASpaceUnlessAskedToKeepThem) {
    const std::string file = "WEBVTT\n\n" + kTiming + "\nHello\nworld\n";
    EXPECT_EQ(texts_of(read_vtt(file)), std::vector<std::string>{"Hello world"});
    EXPECT_EQ(texts_of(read_vtt(file, {.line_breaks = true})), std::vector<std::string>{"Hello\nworld"});
}

// What makes a block a cue, and where its text ends.
TEST(VttReader, ReadsBlocksAsWebVttReadersDo) {
    const std::string file =
        "WEBVTT - Title\n"
        "Kind: captions\n"
        "\n"
        "STYLE\n"
        "::cue { color: red }\n"
        "\n"
        "NOTE a comment\n"
        "on two lines\n"
        "\n"
        "REGION\n"
        "id:left\n"
        "\n"
        "intro\n" +
        kTiming + " region:left align:start\n" + "One\n" + kTiming +
        "\n"
        "Two\n"
        "\n\n\n" +
        kTiming +
        "\n"
        "\n"
        "1:02:03.004 --> 1:02:04.000\n"
        "Three\n"
        "\n"
        "stray text, no timing\n";
    const Document document = read_vtt(file);
    ASSERT_EQ(document.subtitles.size(), 3u);
    EXPECT_EQ(texts_of(document), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(document.subtitles[0].index, "1");
    EXPECT_EQ(document.subtitles[1].index, "2");
    EXPECT_EQ(document.subtitles[2].index, "4");  // the empty cue has rank 3
    EXPECT_EQ(document.subtitles[0].timestamp, kCanonical);
    EXPECT_EQ(document.subtitles[2].timestamp, "01:02:03,004 --> 01:02:04,000");
    EXPECT_FALSE(document.first_untaken);
    EXPECT_EQ(write_document(document, document.subtitles), file);
    const std::string translated = write_changed(document, [](const std::string& text) { return "[T]" + text; });
    EXPECT_EQ(translated, file.substr(0, file.find("One")) + "[T]One\n" + kTiming + "\n[T]Two" +
                              file.substr(file.find("Two") + 3, file.find("Three") - file.find("Two") - 3) +
                              "[T]Three\n\nstray text, no timing\n");
}

TEST(VttReader, ReportsTheTextOfACueWithABadTimingLine) {
    const std::string file = "WEBVTT\n\n" + kTiming + "\nOne\n\n00:01.000 --> 00:02\nLost\n\n" + kTiming + "\nTwo\n";
    const Document document = read_vtt(file);
    EXPECT_EQ(texts_of(document), (std::vector<std::string>{"One", "Two"}));
    ASSERT_TRUE(document.first_untaken);
    EXPECT_EQ(document.first_untaken->number, 7u);
    EXPECT_EQ(document.first_untaken->content, "Lost");
    EXPECT_EQ(write_document(document, document.subtitles), file);
    ASSERT_TRUE(document.lenient);
    EXPECT_EQ(document.lenient->cues, 3u);
    EXPECT_TRUE(document.lenient->whole);
}

TEST(VttReader, ReadsLooseTimestampsOnlyWhenLenient) {
    const std::string file = "WEBVTT\n\n00:01:39 --> 00:01:41.04\nA\n\n00:00:01,5 --> 00:00:02,000\nB\n";
    EXPECT_TRUE(read_vtt(file).subtitles.empty());
    const Document document = read_vtt(file, {.lenient = true});
    ASSERT_EQ(document.subtitles.size(), 2u);
    EXPECT_EQ(document.subtitles[0].timestamp, "00:01:39,000 --> 00:01:41,040");
    EXPECT_EQ(document.subtitles[1].timestamp, "00:00:01,500 --> 00:00:02,000");
    EXPECT_FALSE(document.first_untaken);
    EXPECT_TRUE(read_vtt("WEBVTT\n\n00:01:39 -> 00:01:41\nA\n", {.lenient = true}).subtitles.empty());
}

TEST(VttReader, RefusesAFileWithoutItsHeader) {
    for (const std::string& text :
         std::vector<std::string>{"", "WEBVTTX\n", "webvtt\n", "1\n00:00:01,000 --> 00:00:02,000\nHi\n",
                                  std::string("WEBVTT\0\n", 8), "\xEF\xBB\xBF\n"}) {
        try {
            read_vtt(text);
            ADD_FAILURE() << text << ": accepted";
        } catch (const SubtitleReadError& e) {
            EXPECT_NE(std::string(e.what()).find("« WEBVTT »"), std::string::npos) << e.what();
        }
    }
    for (const std::string text : {"WEBVTT", "WEBVTT\tx", "\xEF\xBB\xBFWEBVTT FILE\r\n"})
        EXPECT_NO_THROW(read_vtt(text)) << text;
    EXPECT_THROW(read_vtt("WEBVTT\n\n" + kTiming + "\n\xE9t\xE9\n"), SubtitleReadError);
}

// Whatever a server sends, the cue shows it and the file keeps its structure.
TEST(VttWriter, NeutralizesWhatTheServerSends) {
    const std::string file = "WEBVTT\r\n\r\n" + kTiming + "\r\n<v Anna>Say <i>yes</i> &amp; go\r\n\r\nNOTE end\r\n";
    const Document document = read_vtt(file, {.line_breaks = true});
    ASSERT_EQ(texts_of(document), std::vector<std::string>{"Say <i>yes</i> & go"});
    struct Case {
        std::string translation;
        std::string written;  // the cue's text
    };
    const std::vector<Case> cases = {
        {"Dis <i>oui</i> & va", "<v Anna>Dis <i>oui</i> &amp; va"},
        {"one\ntwo", "<v Anna>one\r\ntwo"},
        {"one\n\n\ntwo\n", "<v Anna>one\r\ntwo"},
        {"a --> b\n00:05.000 --> 00:06.000", "<v Anna>a --&gt; b\r\n00:05.000 --&gt; 00:06.000"},
        {"<i>Dis</i> oui", "<v Anna><i>Dis</i> oui"},
        // Tags the source did not have are the answer's own: left out, neither markup nor text.
        {"<b>x</b> <c.red>y</c> <i>z</i>", "<v Anna>x y <i>z</i>"},
        {"a < b, <3 <u", "<v Anna>a &lt; b, &lt;3 &lt;u"},
        // Only tags of the names that cues and servers use: other brackets are text.
        {"<<salut>> <http://a.b> x<y>z salut <br> toi",
         "<v Anna>&lt;&lt;salut&gt;&gt; &lt;http://a.b&gt; x&lt;y&gt;z salut toi"},
        {"Bonjour<br/>monde <BR>x", "<v Anna>Bonjour monde x"},
        {"&lt;i&gt; \u00A0\u200E\u200F", "<v Anna>&amp;lt;i&amp;gt; &nbsp;&lrm;&rlm;"},
        {"x\ry\r\nz", "<v Anna>x\r\ny\r\nz"},
        // Controls that turn the text around, which the source lacked, go.
        {"\u202Eoui\u2066 non\u2069 \u202Dx\u202C", "<v Anna>oui non x"},
        {"", "<v Anna>"},  // nothing left to show: the cue's wrapper alone
        {" \n\u00A0", "<v Anna>"},
    };
    for (const Case& c : cases) {
        std::vector<Subtitle> units = document.subtitles;
        units[0].text = c.translation;
        const std::string written = write_document(document, units);
        EXPECT_EQ(written, "WEBVTT\r\n\r\n" + kTiming + "\r\n" + c.written + "\r\n\r\nNOTE end\r\n") << c.translation;
        const Document again = read_vtt(written);
        EXPECT_LE(again.subtitles.size(), 1u) << c.translation;
        EXPECT_FALSE(again.first_untaken) << c.translation;
    }
}

// A plain cue that turns its own text around keeps the controls of its translation.
TEST(VttWriter, KeepsTheDirectionControlsOfACueThatHadThem) {
    const Document document = read_vtt("WEBVTT\n\n" + kTiming + "\n\u202Bshalom\n\n" + kTiming + "\nhello\n");
    std::vector<Subtitle> units = document.subtitles;
    ASSERT_EQ(units.size(), 2u);
    units[0].text = "\u202Bsalut";
    units[1].text = "\u202Esalut";
    EXPECT_EQ(write_document(document, units), "WEBVTT\n\n" + kTiming + "\n\u202Bsalut\n\n" + kTiming + "\nsalut\n");
}

// A decoded "&lt;i&gt;" is text: it never comes back as a tag.
TEST(VttWriter, KeepsDecodedMarkupAsText) {
    const Document document = read_vtt("WEBVTT\n\n" + kTiming + "\n&lt;i&gt;hi&lt;/i&gt;\n");
    ASSERT_EQ(texts_of(document), std::vector<std::string>{"<i>hi</i>"});
    EXPECT_EQ(write_changed(document, marked), "WEBVTT\n\n" + kTiming + "\n[T]&lt;i&gt;hi&lt;/i&gt;\n");
}

// Even where the cue has the very tag it spells ("<c>" makes "</c>" one of its
// tags), a decoded "&lt;/c>" stays text, and the cue reads back as it was sent.
TEST(VttWriter, KeepsDecodedMarkupAsTextBesideTheSameTag) {
    const Document document =
        read_vtt("WEBVTT\n\n" + kTiming + "\n<c.x><b>a</b<c.x><b>a</b></c>\n- b &lt/c>\n- b &lt?i&gt;\n");
    const std::string written = write_changed(document, marked);
    const Document again = read_vtt(written);
    ASSERT_EQ(again.subtitles.size(), document.subtitles.size()) << written;
    for (std::size_t i = 0; i < again.subtitles.size(); ++i)
        EXPECT_EQ(again.subtitles[i].text, marked(document.subtitles[i].text)) << written;
}

// The same with the reference's "<" spelling a tag that comes after it in the cue.
TEST(VttWriter, KeepsDecodedMarkupAsTextBeforeTheSameTag) {
    for (const ReadOptions options : {ReadOptions{}, ReadOptions{.lenient = true, .line_breaks = true}}) {
        const std::string cues[] = {"<c>&ltc.x><c.x></c>", "><c>&lt/c>\r", "><b>&lt/b>",
                                    std::string("</b\x04\0 >&lt/b\x04\0 >\n", 15), "<c></c&gt;<c>"};
        for (const std::string& cue : cues) {
            const Document document = read_vtt("WEBVTT\r00:00-->00:02\r" + cue, options);
            const std::string written = write_changed(document, marked);
            const Document again = read_vtt(written, options);
            ASSERT_EQ(again.subtitles.size(), document.subtitles.size()) << written;
            for (std::size_t i = 0; i < again.subtitles.size(); ++i) {
                EXPECT_EQ(again.subtitles[i].text, marked(document.subtitles[i].text)) << written;
                EXPECT_EQ(again.subtitles[i].tags_are_text, document.subtitles[i].tags_are_text) << written;
            }
        }
    }
}

// A reference the reading does not decode stays as written, so that it shows what
// it showed; "&" alone, or before what is no reference, is still escaped.
TEST(VttWriter, KeepsTheReferencesItDoesNotDecode) {
    const Document document = read_vtt("WEBVTT\n\n" + kTiming + "\n5&euro; &OElig;uvre &#13; &#x7; &amp;x\n");
    ASSERT_EQ(texts_of(document), std::vector<std::string>{"5&euro; &OElig;uvre &#13; &#x7; &x"});
    EXPECT_EQ(write_changed(document, marked),
              "WEBVTT\n\n" + kTiming + "\n[T]5&euro; &OElig;uvre &#13; &#x7; &amp;x\n");
    std::vector<Subtitle> units = document.subtitles;
    units[0].text = "a & b &; &#; &x y; &#12a; &euro";
    EXPECT_EQ(write_document(document, units),
              "WEBVTT\n\n" + kTiming + "\na &amp; b &amp;; &amp;#; &amp;x y; &amp;#12a; &amp;euro\n");
}

TEST(VttWriter, PutsEachVoiceBackOnItsLines) {
    const std::string file = "WEBVTT\n\n" + kTiming + "\n<v A>Hi!\nHow are you?\n<v B>Fine.</v>\n";
    const Document document = read_vtt(file, {.line_breaks = true});
    std::vector<Subtitle> units = document.subtitles;
    units[0].text = "Salut !\nÇa va ?";
    EXPECT_EQ(write_document(document, units), "WEBVTT\n\n" + kTiming + "\n<v A>Salut !\nÇa va ?\n<v B>Fine.</v>\n");
    units[0].text = "";
    units[1].text = "Bien.\nEt toi ?";
    EXPECT_EQ(write_document(document, units), "WEBVTT\n\n" + kTiming + "\n<v B>Bien.</v>\n<v B>Et toi ?</v>\n");
}

std::filesystem::path corpus() { return VTT_CORPUS_DIR; }

// Files that readers do not take whole, and why.
enum class Expected { whole, refused, partly_read, read_leniently };
const std::map<std::string, Expected> kNotWhole = {
    // UTF-16: refused here (the job's decoding turns it into UTF-8 first).
    {"asticode__go-astisub/example-in-non-utf8.vtt", Expected::refused},
    // NUL in timing lines, which readers then refuse; NUL in texts, shown as U+FFFD.
    {"w3c__webvtt.js/nulls.vtt", Expected::partly_read},
    // Parser tests: timing lines written to be refused, the text under them reported.
    {"w3c__webvtt.js/timings-garbage.vtt", Expected::partly_read},
    {"osk__node-webvtt/acid.vtt", Expected::partly_read},
    // Timestamps without milliseconds or with two digits of them: read with --lenient.
    {"asticode__go-astisub/example-in.vtt", Expected::read_leniently},
};

// Every line of `after` without the mark is a line of `before`, in the same order,
// and so is every line of `before` outside the cue texts that is not text.
void expect_same_frame(const std::string& before, const std::string& after, const std::string& name) {
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
            start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
        return out;
    };
    const std::vector<std::string> old_lines = lines(before);
    std::size_t at = 0;
    std::size_t kept = 0;
    for (const std::string& line : lines(after)) {
        if (line.find("[T]") != std::string::npos) continue;
        while (at < old_lines.size() && old_lines[at] != line) {
            const std::string& skipped = old_lines[at];
            EXPECT_TRUE(skipped.find("-->") == std::string::npos && !skipped.starts_with("NOTE") &&
                        !skipped.starts_with("STYLE") && !skipped.starts_with("WEBVTT"))
                << name << ": " << skipped;
            ++at;
        }
        ASSERT_LT(at, old_lines.size()) << name << ": a line that was not there: " << line;
        ++at;
        ++kept;
    }
    EXPECT_GT(kept, 0u) << name;
}

TEST(VttOnRealFiles, RoundTripsAndTranslatesOnlyCueTexts) {
    if (!std::filesystem::exists(corpus())) GTEST_SKIP() << "no corpus at " << corpus();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus())) {
        const std::string extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".vtt" && extension != ".webvtt")) continue;
        const std::string name = std::filesystem::relative(entry.path(), corpus()).string();
        std::string text = test_support::read_file(entry.path());
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // the job's decoding takes it off
        const auto known = kNotWhole.find(name);
        const Expected expected = known == kNotWhole.end() ? Expected::whole : known->second;
        if (expected == Expected::refused) {
            EXPECT_THROW(read_vtt(text), SubtitleReadError) << name;
            continue;
        }
        ++files;
        if (expected != Expected::whole) {
            const Document strict = read_vtt(text);
            EXPECT_TRUE(strict.first_untaken) << name;
            EXPECT_EQ(write_document(strict, strict.subtitles), text) << name;
        }
        const bool lenient = expected == Expected::read_leniently;
        for (const bool line_breaks : {false, true}) {
            const Document document = read_vtt(text, {.lenient = lenient, .line_breaks = line_breaks});
            if (expected == Expected::partly_read) {
                EXPECT_TRUE(document.first_untaken) << name;
            } else {
                EXPECT_FALSE(document.subtitles.empty()) << name;
                EXPECT_FALSE(document.first_untaken) << name << ": line " << document.first_untaken->number;
            }
            EXPECT_EQ(write_document(document, document.subtitles), text) << name;
            // A server that gives each text back as sent, its lines joined, changes nothing either.
            EXPECT_EQ(write_changed(document, lines_joined), text) << name;
            const std::string translated = write_changed(document, mark_lines);
            const Document again = read_vtt(translated, {.lenient = lenient, .line_breaks = line_breaks});
            ASSERT_EQ(again.subtitles.size(), document.subtitles.size()) << name;
            for (std::size_t i = 0; i < again.subtitles.size(); ++i) {
                const Subtitle& before = document.subtitles[i];
                const Subtitle& after = again.subtitles[i];
                EXPECT_EQ(after.index, before.index) << name;
                EXPECT_EQ(after.timestamp, before.timestamp) << name;
                EXPECT_EQ(after.voice, before.voice) << name;
                EXPECT_EQ(after.text, mark_lines(before.text)) << name;
            }
            expect_same_frame(text, translated, name);
        }
    }
    EXPECT_EQ(files, 31u);
}

}  // namespace
}  // namespace subtitles
