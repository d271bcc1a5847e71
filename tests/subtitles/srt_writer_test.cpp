#include "subtitles/srt_writer.hpp"

#include <gtest/gtest.h>

#include "subtitles/document.hpp"
#include "subtitles/srt_reader.hpp"

namespace subtitles {
namespace {

const std::string kTime = "00:00:01,000 --> 00:00:02,500";

TEST(Writer, FormatsTheFixedLayout) {
    // The second cue has no text: the ends of its timing line, its empty text line and the closing
    // blank line make three line ends in a row.
    EXPECT_EQ(format_srt({{"007", kTime, "Bonjour"}, {"8", kTime, ""}}),
              "007\n" + kTime + "\nBonjour\n\n8\n" + kTime + "\n\n\n");
    EXPECT_EQ(format_srt({}), "");
}

TEST(Writer, RoundTripsThroughTheReader) {
    const std::vector<Subtitle> cues = {{"1", kTime, "Hello  world"}, {"02", kTime, ""}, {"3", kTime, "<i>é</i>"}};
    EXPECT_EQ(parse_srt_text(format_srt(cues)).subtitles, cues);
}

// What a translation may not bring into a cue that players would obey: the
// blocks and direction controls that its source lacks.
TEST(Writer, KeepsOnlyTheCommandsOfTheSource) {
    struct Case {
        std::string name;
        std::string text;
        std::string source;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"position", "{\\pos(0,0)}Piraté", "Bonjour", "(\\pos(0,0))Piraté"},
        {"alignment_not_in_source", "{\\an8}En haut", "Là-haut", "(\\an8)En haut"},
        {"alignment_of_the_source", "{\\an8}En haut", "{\\an8}Là-haut", "{\\an8}En haut"},
        {"alignment_moved", "En {\\an8}haut", "{\\an8}Là-haut", "En {\\an8}haut"},
        {"colour", "{\\c&H0000FF&}Rouge", "{\\an8}Rouge", "(\\c&H0000FF&)Rouge"},
        {"doubled_backslash", "{\\\\i1}Penché", "{\\i1}Penché", "(\\\\i1)Penché"},
        {"another_block_beside_the_source_one", "{\\an8}{\\pos(1,2)}Ici", "{\\an8}Ici", "{\\an8}(\\pos(1,2))Ici"},
        {"tag_not_first_in_block", "{x\\pos(1,2)}Ici", "Ici", "(x\\pos(1,2))Ici"},
        {"brace_before_a_block", "{a{\\pos(1,1)}Vu{\\b1}", "Vu", "(a(\\pos(1,1))Vu(\\b1)"},
        // Players hide any brace group and obey the tags in it, even one that a tag of the text closes.
        {"braces_without_tag", "{rires} Oui", "Oui", "(rires) Oui"},
        {"backslash_never_closed", "Un {\\ seul", "Un seul", "Un (\\ seul"},
        {"closed_by_a_tag_made_a_block", "{\\an7\\pos(20,20) <u></u>Xray", "Xray one.", "(\\an7\\pos(20,20) Xray"},
        {"group_inside_a_group", "{{y:i}\\pos(1,1)\\fs200}Seize", "Seize", "((y:i)\\pos(1,1)\\fs200)Seize"},
        {"brace_in_an_attribute", "{<font color=\"}\">\\pos(1,1)}Vingt", "Vingt", "(\\pos(1,1))Vingt"},
        {"source_group_kept", "{rires} Oui", "{rires} Yes", "{rires} Oui"},
        {"lone_brace_of_the_source", "Imbriqués)\\b1} ici", "nested)\\b1} here", "Imbriqués)\\b1} ici"},
        {"lone_brace_the_source_lacked", "Imbriqués)\\b1} ici", "nested here", "Imbriqués)\\b1) ici"},
        // Tags that players turn into blocks go, unless the source had them.
        {"font_face_with_tags", "<font face=\"Arial\\pos(10,10)\\fs300\">Douze</font>", "Douze", "Douze"},
        {"font_size", "<font size=200>Onze</font>", "Onze", "Onze"},
        {"italics_of_the_source", "<i>Oui</i>", "<i>Yes</i>", "<i>Oui</i>"},
        {"closing_tag_of_a_shared_sentence", "<b>que</b> nous", "that</b> we go", "<b>que</b> nous"},
        {"line_break_tag", "Un<br>deux", "One two", "Un deux"},
        // Line breaks and hard spaces that players read in a backslash.
        {"escapes", "Zulu\\N\\Nbas\\h!", "Zulu bas", "Zulu\\\u2060N\\\u2060Nbas\\\u2060h!"},
        {"escape_of_the_source", "a\\hb", "x\\hy", "a\\hb"},
        {"override", "\u202eennob enu", "Une bonne", "ennob enu"},
        {"override_of_the_source", "\u202eennob enu", "\u202eennob enu", "\u202eennob enu"},
        {"override_closed_at_its_line_end", "\u202eAppelle ABC\nmaintenant", "Call \u202eABC\u202c now.",
         "\u202eAppelle ABC\u202c\nmaintenant"},
        {"isolates", "\u2066Salut\u2069 \u202b!", "\u2066Salut\u2069", "\u2066Salut\u2069 !"},
        {"embeddings", "\u202aA\u202c \u202dB\u202c", "\u202cC", "A\u202c B\u202c"},
        {"marks_stay", "\u200fشكرا\u200e", "Merci", "\u200fشكرا\u200e"},
        {"both", "{\\fs80}\u2067Énorme", "\u2067Gros", "(\\fs80)\u2067Énorme"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(neutral_srt_text(c.text, c.source), c.written) << c.name;
        EXPECT_EQ(neutral_srt_text(c.written, c.source), c.written) << c.name;  // nothing left to take
        EXPECT_EQ(neutral_srt_text(c.source, c.source), c.source) << c.name;
    }
}

// The frame of a file read weighs each translation against the cue read in its
// place, and writes the cues as they were read unchanged.
TEST(Writer, TheFrameWeighsEachCueAgainstItsOwnSource) {
    const std::string file = "1\n" + kTime + "\n{\\an8}\u202bHaut\n\n2\n" + kTime + "\nBas\n\n";
    const Document document = parse_srt_text(file);
    EXPECT_EQ(write_document(document, document.subtitles), file);
    std::vector<Subtitle> cues = document.subtitles;
    for (Subtitle& cue : cues) cue.text = "{\\an8}\u202bTexte\u202e";
    cues.push_back({"3", kTime, "{\\an8}En trop"});
    EXPECT_EQ(write_document(document, cues), "1\n" + kTime + "\n{\\an8}\u202bTexte\n\n2\n" + kTime +
                                                  "\n(\\an8)Texte\n\n3\n" + kTime + "\n(\\an8)En trop\n\n");
}

}  // namespace
}  // namespace subtitles
