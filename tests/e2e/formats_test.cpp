// WebVTT and ASS files in the inbox beside SubRip, through the real binary:
// each is translated into its own format, everything but the cue texts kept.
#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "subtitles/document.hpp"
#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

const std::string kVtt =
    "WEBVTT - a film\n"
    "Kind: captions\n"
    "\n"
    "NOTE made by hand\n"
    "\n"
    "STYLE\n"
    "::cue(.yellow) { color: yellow }\n"
    "\n"
    "intro\n"
    "00:00:01.000 --> 00:00:02.500 position:10% align:start\n"
    "<v Bob>Hello &amp; welcome</v>\n"
    "\n"
    "00:03.000 --> 00:04.000\n"
    "Bye\n";

const std::string kVttTranslated =
    "WEBVTT - a film\n"
    "Kind: captions\n"
    "\n"
    "NOTE made by hand\n"
    "\n"
    "STYLE\n"
    "::cue(.yellow) { color: yellow }\n"
    "\n"
    "intro\n"
    "00:00:01.000 --> 00:00:02.500 position:10% align:start\n"
    "<v Bob>FR Hello &amp; welcome</v>\n"
    "\n"
    "00:03.000 --> 00:04.000\n"
    "FR Bye\n";

const std::string kAssHead =
    "[Script Info]\r\n"
    "; made by hand\r\n"
    "ScriptType: v4.00+\r\n"
    "\r\n"
    "[V4+ Styles]\r\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, Bold\r\n"
    "Style: Default,Arial,20,&H00FFFFFF,0\r\n"
    "\r\n"
    "[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

const std::string kAss = kAssHead +
                         "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,a comment, never sent\r\n"
                         "Dialogue: 0,0:00:01.00,0:00:02.50,Default,Bob,0,0,0,,{\\an8}Hello, you\r\n"
                         "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\p1}m 0 0 l 10 0 10 10{\\p0}\r\n"
                         "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,Bye\r\n";

const std::string kAssTranslated =
    kAssHead +
    "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,a comment, never sent\r\n"
    "Dialogue: 0,0:00:01.00,0:00:02.50,Default,Bob,0,0,0,,{\\an8}FR Hello, you\r\n"
    "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\p1}m 0 0 l 10 0 10 10{\\p0}\r\n"
    "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,FR Bye\r\n";

std::string corpus_file(const std::string& path) {
    std::ifstream in(std::filesystem::path(SRT_CORPUS_DIR) / ".." / path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What a translation must leave as it is: in WebVTT, everything up to the first
// cue and every timing line; in ASS, every line but the texts of Dialogue lines.
std::vector<std::string> kept_lines(const std::string& text, subtitles::Format format) {
    std::vector<std::string> kept;
    bool cues = false;
    for (std::string line : lines_of(text)) {
        if (format == subtitles::Format::vtt) {
            cues = cues || line.find("-->") != std::string::npos;
            if (!cues || line.find("-->") != std::string::npos) kept.push_back(line);
            continue;
        }
        if (line.find("Dialogue:") != std::string::npos) {
            std::size_t comma = 0;
            for (int field = 0; field < 9 && comma != std::string::npos; ++field) comma = line.find(',', comma + 1);
            line.resize(std::min(comma, line.size()));
        }
        kept.push_back(line);
    }
    return kept;
}

class Formats : public Inbox {
protected:
    std::vector<std::string> texts_sent() const {
        std::vector<std::string> texts;
        for (const auto& request : server.requests()) texts.push_back(request.body);
        return texts;
    }

    // The "q" of each request, in the order they came.
    std::vector<std::string> texts_asked() const {
        std::vector<std::string> texts;
        for (const std::string& body : texts_sent()) texts.push_back(nlohmann::json::parse(body).at("q"));
        return texts;
    }
};

// With every format taken, each file comes out in its own format and under its
// own extension; the rest of the folder stays as it is.
TEST_F(Formats, EachFileIsTranslatedIntoItsOwnFormat) {
    extra_args = {"--formats", "srt,vtt,ass"};
    start();
    write_file(in("film.vtt"), kVtt);
    write_file(in("anime.ass"), kAss);
    write_file(in("old.ssa"), kAss);
    write_file(in("plain.srt"), kTwoCues);
    write_file(in("notes.txt"), "not a subtitle\n");
    for (const char* name : {"film.vtt", "anime.ass", "old.ssa", "plain.srt"})
        ASSERT_TRUE(translated(in(name))) << program->out() << program->err();
    EXPECT_EQ(read_file(output("film-fr.vtt")), kVttTranslated);
    EXPECT_EQ(read_file(output("anime-fr.ass")), kAssTranslated);
    EXPECT_EQ(read_file(output("old-fr.ssa")), kAssTranslated);
    EXPECT_EQ(read_file(output("plain-fr.srt")), kTwoCuesTranslated);
    EXPECT_TRUE(exists(in("notes.txt")));
    EXPECT_NE(program->out().find("Nouveau vtt détecté: " + in("film.vtt")), std::string::npos);
    EXPECT_NE(program->out().find("Nouveau ssa détecté: " + in("old.ssa")), std::string::npos);
    EXPECT_TRUE(eventually([&] { return list_dir(watch.path()) == std::set<std::string>{"notes.txt"}; }));
    // Never sent: the comment, the drawing, the blocks.
    for (const std::string& body : texts_sent()) {
        EXPECT_EQ(body.find("comment"), std::string::npos) << body;
        EXPECT_EQ(body.find("m 0 0"), std::string::npos) << body;
        EXPECT_EQ(body.find("an8"), std::string::npos) << body;
    }
}

// An extension is an extension whatever the case of its letters, and ".webvtt"
// is WebVTT; the output keeps the extension as it was written.
TEST_F(Formats, ExtensionsAreTakenWhateverTheirCase) {
    extra_args = {"--formats", "srt,vtt,ass"};
    start();
    const std::vector<std::array<std::string, 4>> cases = {
        // input, its text, output, its text
        {"Movie.SRT", kTwoCues, "Movie-fr.SRT", kTwoCuesTranslated},
        {"Film.webvtt", kVtt, "Film-fr.webvtt", kVttTranslated},
        {"Clip.WebVTT", kVtt, "Clip-fr.WebVTT", kVttTranslated},
        {"Film.Vtt", kVtt, "Film-fr.Vtt", kVttTranslated},
        {"Anime.ASS", kAss, "Anime-fr.ASS", kAssTranslated},
    };
    for (const auto& [name, text, output_name, translation] : cases) {
        write_file(in(name), text);
        ASSERT_TRUE(translated(in(name))) << name << "\n" << program->out() << program->err();
        EXPECT_EQ(read_file(output(output_name)), translation) << name;
        EXPECT_TRUE(removed(in(name))) << name;
    }
    EXPECT_NE(program->out().find("Nouveau SRT détecté: " + in("Movie.SRT")), std::string::npos) << program->out();
}

// Without --formats, only SubRip is taken, as always; the count of files
// waiting at start names every format taken.
TEST_F(Formats, OnlyTheFormatsAskedForAreTaken) {
    write_file(in("waiting.vtt"), kVtt);
    write_file(in("waiting.srt"), kTwoCues);
    write_file(in("waiting.ssa"), kAssHead);
    start();
    EXPECT_TRUE(program->wait_for_stderr("1 fichier .srt attend déjà dans ", kPatience)) << program->err();
    write_file(in("later.vtt"), kVtt);
    expect_translated("later.srt");
    EXPECT_TRUE(exists(in("later.vtt")));
    EXPECT_EQ(program->out().find("later.vtt"), std::string::npos);

    program.reset();
    extra_args = {"--formats", "vtt,srt,ass"};
    start();
    EXPECT_TRUE(
        program->wait_for_stderr("4 fichiers .vtt, .webvtt, .srt, .ass ou .ssa attendent déjà dans ", kPatience))
        << program->err();
}

// A file that is not of its format fails with its reason, and stays; nothing is written.
TEST_F(Formats, FilesNotOfTheirFormatAreKept) {
    extra_args = {"--formats", "vtt,ass", "--input_encoding", "auto"};
    start();
    expect_failure("headless.vtt", "00:00:01.000 --> 00:00:02.000\nHello\n", "WEBVTT");
    expect_failure("no_format.ass", "[Script Info]\nTitle: x\n\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,,Hi\n",
                   "Format");
    // WebVTT is UTF-8 whatever --input_encoding says, and the advice says so rather than propose the option.
    expect_failure("latin1.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nCaf\xE9\n",
                   "Un fichier .vtt est toujours en UTF-8");
    expect_failure("utf16.vtt", std::string("\xFF\xFEW\0E\0B\0V\0T\0T\0\n\0", 16),
                   "Un fichier .vtt est toujours en UTF-8 (il est en UTF-16LE, d'après sa marque d'ordre des octets) : "
                   "convertissez-le, par exemple : iconv -f UTF-16 -t UTF-8 ancien.vtt > nouveau.vtt");
    EXPECT_EQ(program->err().find("--input_encoding"), std::string::npos) << program->err();
    EXPECT_TRUE(list_dir(out.path()).empty());
}

// A cue without text is written back as it was, and never sent.
TEST_F(Formats, CuesWithoutTextAreNotSent) {
    extra_args = {"--formats", "vtt,ass"};
    start();
    const std::string vtt = "WEBVTT\n\n1\n00:01.000 --> 00:02.000\n\n2\n00:03.000 --> 00:04.000\nHi\n";
    write_file(in("empty.vtt"), vtt);
    ASSERT_TRUE(translated(in("empty.vtt"))) << program->err();
    EXPECT_EQ(read_file(output("empty-fr.vtt")),
              "WEBVTT\n\n1\n00:01.000 --> 00:02.000\n\n2\n00:03.000 --> 00:04.000\nFR Hi\n");
    const std::string ass = kAssHead + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\an8}\\N \r\n";
    write_file(in("blank.ass"), ass);
    ASSERT_TRUE(translated(in("blank.ass"))) << program->err();
    EXPECT_EQ(read_file(output("blank-fr.ass")), ass);
    EXPECT_EQ(texts_sent().size(), 1u);
}

// Text that reads as a SubRip timing line is only text in WebVTT and ASS: its
// translation is written, where a SubRip output would refuse it.
TEST_F(Formats, TimingLinesAreTextOutsideSubRip) {
    extra_args = {"--formats", "vtt,ass"};
    start();
    write_file(in("clock.vtt"), "WEBVTT\n\n00:01.000 --> 00:02.000\n00:00:05,000 --&gt; 00:00:06,000\n");
    ASSERT_TRUE(translated(in("clock.vtt"))) << program->err();
    EXPECT_EQ(read_file(output("clock-fr.vtt")),
              "WEBVTT\n\n00:01.000 --> 00:02.000\nFR 00:00:05,000 --&gt; 00:00:06,000\n");
    write_file(in("clock.ass"),
               kAssHead + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\\N00:00:05,000 --> 00:00:06,000\r\n");
    ASSERT_TRUE(translated(in("clock.ass"))) << program->err();
}

// A legacy ASS file is read as SubRip files are.
TEST_F(Formats, LegacyAssIsDecoded) {
    extra_args = {"--formats", "ass", "--input_encoding", "WINDOWS-1252"};
    start();
    write_file(in("latin.ass"), kAssHead + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Caf\xE9\r\n");
    ASSERT_TRUE(translated(in("latin.ass"))) << program->err();
    EXPECT_EQ(read_file(output("latin-fr.ass")),
              kAssHead + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,FR Caf\xC3\xA9\r\n");
}

// What looks like a tag but is text (a WebVTT "&lt;i&gt;", any "<" in ASS) is
// translated as text and written back as such; a text that comes back as it was
// sent keeps its bytes, its line breaks too, with --keep_formatting or without.
TEST_F(Formats, TextThatLooksLikeTagsStaysTextAndEchoesKeepTheirBytes) {
    const std::string vtt_head = "WEBVTT\n\n00:01.000 --> 00:02.000\n";
    const std::string ass_line = "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,";
    const std::string vtt = vtt_head + "Use &lt;i&gt; for &lt;b&gt;bold&lt;/b&gt;\n";
    const std::string ass = kAssHead + ass_line + "Use <i> for <font color=\"#FF0000\">red</font>\r\n";
    const std::string vtt_lines = vtt_head + "Paris\nLondon\n";
    const std::string ass_lines = kAssHead + ass_line + "Paris\\NLondon\r\n";
    for (const bool keep_formatting : {false, true}) {
        SCOPED_TRACE(keep_formatting ? "--keep_formatting" : "without --keep_formatting");
        program.reset();
        server.respond_with(FakeLibreTrad::translate_with_prefix);
        extra_args = {"--formats", "vtt,ass"};
        if (keep_formatting) extra_args.push_back("--keep_formatting");
        start();
        write_file(in("letters.vtt"), vtt);
        write_file(in("letters.ass"), ass);
        ASSERT_TRUE(translated(in("letters.vtt"))) << program->err();
        ASSERT_TRUE(translated(in("letters.ass"))) << program->err();
        EXPECT_EQ(read_file(output("letters-fr.vtt")), vtt_head + "FR Use &lt;i&gt; for &lt;b&gt;bold&lt;/b&gt;\n");
        EXPECT_EQ(read_file(output("letters-fr.ass")),
                  kAssHead + ass_line + "FR Use <i> for <font color=\"#FF0000\">red</font>\r\n");

        server.respond_with([](const httplib::Request& request, httplib::Response& response) {
            const auto q = nlohmann::json::parse(request.body).at("q").get<std::string>();
            response.set_content(nlohmann::json{{"translatedText", q}}.dump(), "application/json");
        });
        write_file(in("lines.vtt"), vtt_lines);
        write_file(in("lines.ass"), ass_lines);
        ASSERT_TRUE(translated(in("lines.vtt"))) << program->err();
        ASSERT_TRUE(translated(in("lines.ass"))) << program->err();
        EXPECT_EQ(read_file(output("lines-fr.vtt")), vtt_lines);
        EXPECT_EQ(read_file(output("lines-fr.ass")), ass_lines);
        for (const char* name : {"letters-fr.vtt", "letters-fr.ass", "lines-fr.vtt", "lines-fr.ass"})
            std::filesystem::remove(output(name));
    }
}

// Real files made by others: every cue is translated, and every line outside
// the cue texts (headers, styles, notes, timings) is still there, in order.
TEST_F(Formats, RealFilesKeepEverythingButTheirTexts) {
    // Japanese, Czech and English films: the server is asked to tell the language.
    extra_args = {"--formats", "vtt,ass", "--source_lang", "auto"};
    start();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"vtt/ableplayer__ableplayer/wwa_captions_ja.vtt", "ja.vtt"},
        {"vtt/SubtitleEdit__subtitleedit/sample_WebVTT_AppleTV.webvtt", "appletv.vtt"},
        {"ass/Vodes__muxtools-test-data/ATRI 03 - Dialogue.ass", "atri.ass"},
        {"ass/tkarabela__pysubs2/subtitle_with_attached_fonts_aegisub.ass", "fonts.ass"},
    };
    for (const auto& [path, name] : files) {
        const std::string original = corpus_file(path);
        ASSERT_FALSE(original.empty()) << path;
        write_file(in(name), original);
        ASSERT_TRUE(translated(in(name))) << path << program->err();
        const std::string translated_file =
            read_file(output(name.substr(0, name.size() - 4) + "-fr." + name.substr(name.size() - 3)));
        const auto format = *subtitles::format_of(name);
        const subtitles::Document before = subtitles::read_document(format, original);
        const subtitles::Document after = subtitles::read_document(format, translated_file);
        ASSERT_EQ(after.subtitles.size(), before.subtitles.size()) << path;
        for (const auto& cue : after.subtitles) EXPECT_TRUE(cue.text.starts_with("FR ")) << path << cue.text;
        EXPECT_EQ(kept_lines(original, format), kept_lines(translated_file, format)) << path;
    }
}

// Karaoke lines (Effect "fx", one syllable a line, and the templates that made
// them) are drawing, not text: written back as they are, never sent, never
// joined into a sentence. A line with another Effect is translated alone.
TEST_F(Formats, KaraokeLinesAreWrittenBackAsTheyAre) {
    extra_args = {"--formats", "ass", "--sentences"};
    start();
    const std::string karaoke = corpus_file("ass/libass__JavascriptSubtitlesOctopus/railgun_op.ass");
    ASSERT_FALSE(karaoke.empty());
    write_file(in("railgun.ass"), karaoke);
    ASSERT_TRUE(translated(in("railgun.ass"))) << program->err();
    EXPECT_EQ(read_file(output("railgun-fr.ass")), karaoke);
    EXPECT_TRUE(texts_sent().empty());

    const std::string head = kAssHead;
    const std::string dialogue = "Dialogue: 0,0:00:0";
    write_file(in("made.ass"), head + "Comment: 0,0:00:01.00,0:00:02.00,Kara,,0,0,0,template syl,{\\pos($x,$y)}\r\n" +
                                   dialogue + "1.00,0:00:01.50,Kara,,0,0,0,fx,{\\k20}I\r\n" + dialogue +
                                   "1.50,0:00:02.00,Kara,,0,0,0,fx,{\\k20}think\r\n" + dialogue +
                                   "2.00,0:00:03.00,Default,,0,0,0,Banner;20,I think\r\n" + dialogue +
                                   "3.00,0:00:04.00,Default,,0,0,0,,we should\r\n" + dialogue +
                                   "4.00,0:00:05.00,Default,,0,0,0,,go home.\r\n");
    ASSERT_TRUE(translated(in("made.ass"))) << program->err();
    EXPECT_EQ(read_file(output("made-fr.ass")),
              head + "Comment: 0,0:00:01.00,0:00:02.00,Kara,,0,0,0,template syl,{\\pos($x,$y)}\r\n" + dialogue +
                  "1.00,0:00:01.50,Kara,,0,0,0,fx,{\\k20}I\r\n" + dialogue +
                  "1.50,0:00:02.00,Kara,,0,0,0,fx,{\\k20}think\r\n" + dialogue +
                  "2.00,0:00:03.00,Default,,0,0,0,Banner;20,FR I think\r\n" + dialogue +
                  "3.00,0:00:04.00,Default,,0,0,0,,FR we should\r\n" + dialogue +
                  "4.00,0:00:05.00,Default,,0,0,0,,go home.\r\n");
    EXPECT_EQ(texts_asked(), (std::vector<std::string>{"I think", "we should go home."}));
}

// A voice span inside a line, of any classes, comes back a voice span when
// long lines are broken: escaped, players would show it as letters.
TEST_F(Formats, VoiceSpansWithClassesStayMarkupOverLineBreaks) {
    const std::string original = corpus_file("vtt/androidx__media/with_css_complex_selectors.vtt");
    ASSERT_FALSE(original.empty());
    for (const bool keep_formatting : {false, true}) {
        program.reset();
        extra_args = {"--formats", "vtt", "--max_line_length", "12"};
        if (keep_formatting) extra_args.push_back("--keep_formatting");
        start();
        const std::string name = keep_formatting ? "kept" : "plain";
        write_file(in(name + ".vtt"), original);
        ASSERT_TRUE(translated(in(name + ".vtt"))) << program->err();
        const std::string written = read_file(output(name + "-fr.vtt"));
        EXPECT_EQ(written.find("&lt;"), std::string::npos) << written;
        for (const std::string tag : {"<v Strider Trancos>", "<v.class.clazz Strider Trancos>",
                                      "<v.class1.class3.class2 Pipo>", "<v.class1.class3.class2 Robert>"})
            EXPECT_NE(written.find(tag), std::string::npos) << tag << "\n" << written;
    }
}

// With --styles, only the Dialogue lines of those styles are translated: signs,
// romaji and karaoke are written back as they are, and never sent.
TEST_F(Formats, OnlyTheStylesAskedForAreTranslated) {
    extra_args = {"--formats", "ass", "--styles", "default, Italics", "--sentences"};
    start();
    const std::string line = "Dialogue: 0,0:00:0";
    const std::string input = kAssHead + line + "1.00,0:00:02.00,Default,,0,0,0,,I think\r\n" + line +
                              "2.00,0:00:03.00,Sign,,0,0,0,,{\\pos(10,10)}BAKERY\r\n" + line +
                              "2.10,0:00:03.00,Default,,0,0,0,,we should go.\r\n" + line +
                              "3.00,0:00:04.00,OP Romaji,,0,0,0,,{\\k20}ka{\\k30}ze\r\n" + line +
                              "4.00,0:00:05.00,*italics,,0,0,0,,{\\i1}Later.{\\i0}\r\n";
    write_file(in("styled.ass"), input);
    ASSERT_TRUE(translated(in("styled.ass"))) << program->err();
    EXPECT_EQ(read_file(output("styled-fr.ass")),
              kAssHead + line + "1.00,0:00:02.00,Default,,0,0,0,,FR I think\r\n" + line +
                  "2.00,0:00:03.00,Sign,,0,0,0,,{\\pos(10,10)}BAKERY\r\n" + line +
                  "2.10,0:00:03.00,Default,,0,0,0,,we should go.\r\n" + line +
                  "3.00,0:00:04.00,OP Romaji,,0,0,0,,{\\k20}ka{\\k30}ze\r\n" + line +
                  "4.00,0:00:05.00,*italics,,0,0,0,,{\\i1}FR Later.{\\i0}\r\n");
    EXPECT_EQ(texts_asked(), (std::vector<std::string>{"I think we should go.", "Later."}));
}

}  // namespace
}  // namespace e2e
