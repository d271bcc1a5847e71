/*
 * Checks how a text too long for a translation server is cut and put together again. text_length
 * gives the size that counts, and cut_to_limit returns pieces within the limit, the joints that
 * stood between them and a flag for each piece to be left as it is. join_pieces takes the pieces,
 * or their translations, with those same joints and rebuilds the text. has_words tells whether a
 * text has anything to translate, and WordOverLimit is thrown when something that cannot be parted
 * is over the limit.
 */
#include "layout/text_limit.hpp"

#include <gtest/gtest.h>

namespace layout {
namespace {

TEST(TextLimit, CountsCodePointsAsTheServerDoes) {
    EXPECT_EQ(layout::text_length(""), 0u);
    EXPECT_EQ(layout::text_length("abc"), 3u);
    EXPECT_EQ(layout::text_length("été"), 3u);
    EXPECT_EQ(layout::text_length("a\r\nb"), 4u);
    // Code points, not display width: a wide character counts one here, and an accent written as a
    // separate mark counts one more.
    EXPECT_EQ(layout::text_length("日本"), 2u);
    EXPECT_EQ(layout::text_length("👍"), 1u);
    EXPECT_EQ(layout::text_length("\xff\xfe"), 2u);  // each stray byte counts one
}

TEST(TextLimit, CutsAtSentencesThenLinesThenWords) {
    struct Case {
        std::string name;
        std::string text;
        std::size_t limit;
        std::vector<std::string> pieces;
        // What stood between each piece and the next, so one fewer than the pieces: a space, a
        // line break, or nothing where the text had no gap, as between ideographic sentences.
        std::vector<std::string> joints;
    };
    // Short sentences share a piece while they fit: "One. Two." has 9 characters of 10, but
    // "Three. Four." would have 12. A smaller unit is used just where the larger one is too long:
    // "But the lion" fits in 12 as a line, while "sleeps tonight" has 14 and is cut into words.
    const std::vector<Case> cases = {
        {"fits", "Hello there. How are you?", 25, {"Hello there. How are you?"}, {}},
        {"two sentences", "Hello there. How are you?", 20, {"Hello there.", "How are you?"}, {" "}},
        {"sentences packed", "One. Two. Three. Four.", 10, {"One. Two.", "Three.", "Four."}, {" ", " "}},
        {"a line break", "Where is he\nand where is she", 16, {"Where is he", "and where is she"}, {"\n"}},
        {"words", "a long sentence without any end", 12, {"a long", "sentence", "without any", "end"}, {" ", " ", " "}},
        {"a sentence over two lines, then words",
         "I know. But the lion\nsleeps tonight",
         12,
         {"I know.", "But the lion", "sleeps", "tonight"},
         {" ", "\n", " "}},
        {"accents count one", "Ça été réglé. Très bien.", 13, {"Ça été réglé.", "Très bien."}, {" "}},
        {"ideographs", "我们走吧。他在哪里？", 5, {"我们走吧。", "他在哪里？"}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const layout::TextPieces cut = layout::cut_to_limit(c.text, c.limit, "en");
        EXPECT_EQ(cut.pieces, c.pieces);
        EXPECT_EQ(cut.joints, c.joints);
        for (const std::string& piece : cut.pieces) EXPECT_LE(layout::text_length(piece), c.limit) << piece;
    }
}

TEST(TextLimit, KeepsEveryWordInOrder) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += (i % 7 == 6 ? "mot" + std::to_string(i) + ". " : "mot" + std::to_string(i) + " ");
    // The longest word with its full stop has 7 characters, so even a limit of 8 never cuts inside
    // a word.
    for (const std::size_t limit : {8u, 20u, 61u, 500u}) {
        SCOPED_TRACE(limit);
        const layout::TextPieces cut = layout::cut_to_limit(text, limit, "fr");
        ASSERT_EQ(cut.joints.size() + 1, cut.pieces.size());
        std::string joined = layout::join_pieces(cut.pieces, cut.joints);
        // The text ends in a space, which cutting drops.
        std::string expected = text;
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        EXPECT_EQ(joined, expected);
        for (const std::string& piece : cut.pieces) EXPECT_LE(layout::text_length(piece), limit);
    }
}

TEST(TextLimit, AWordLongerThanTheLimitIsCutBetweenItsCharacters) {
    const layout::TextPieces url = layout::cut_to_limit("Go to https://example.org/a/long/path now", 12, "en");
    // The address is cut after its slashes, the nearest thing it has to gaps, and "example.org/"
    // fills the 12 exactly.
    EXPECT_EQ(url.pieces, (std::vector<std::string>{"Go to", "https://", "example.org/", "a/long/path", "now"}));
    EXPECT_EQ(layout::join_pieces(url.pieces, url.joints), "Go to https://example.org/a/long/path now");
    const layout::TextPieces word = layout::cut_to_limit("Say supercalifragilisticexpialidocious", 12, "en");
    EXPECT_EQ(word.pieces, (std::vector<std::string>{"Say", "supercalifra", "gilisticexpi", "alidocious"}));
    // Empty joints inside the word, or joining would put spaces into it.
    EXPECT_EQ(word.joints, (std::vector<std::string>{" ", "", ""}));
    // A letter and its accent stay together.
    EXPECT_EQ(layout::cut_to_limit("e\u0301e\u0301e\u0301", 4, "fr").pieces,
              (std::vector<std::string>{"e\u0301e\u0301", "e\u0301"}));
}

TEST(TextLimit, NoCutGoesThroughMarkup) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::vector<std::string> pieces;
    };
    // Tags count towards the limit: the font tag has 22 characters, and "red text" brings the
    // piece to exactly 30. Entities such as &amp; are never parted either.
    const std::vector<Case> cases = {
        {R"(We said <font color="#FF0000">red text is here</font> today.)",
         30,
         {"We said", R"(<font color="#FF0000">red text)", "is here</font> today."}},
        {"{\an8}{\i1}Hello there{\i0}", 12, {"{\an8}{\i1}", "Hello", "there{\i0}"}},
        {"Tom &amp; Jerry &lt;3&gt;", 7, {"Tom", "&amp;", "Jerry", "&lt;3", "&gt;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const layout::TextPieces cut = layout::cut_to_limit(c.text, c.limit, "en");
        EXPECT_EQ(cut.pieces, c.pieces);
        EXPECT_EQ(layout::join_pieces(cut.pieces, cut.joints), c.text);
    }
    // The tag alone is over 10 and may not be cut, so no piece could hold it.
    EXPECT_THROW(layout::cut_to_limit(R"(<font color="#FF0000">x</font>)", 10, "en"), layout::WordOverLimit);
}

// A piece without a word goes with a neighbour, or stays as it is, unsent: no server
// is asked to translate "</b>" alone.
TEST(TextLimit, NoPieceIsWithoutAWordUnlessItFitsNowhere) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::vector<std::string> pieces;
        // One flag per piece, true for a piece without a word, which is to be put back
        // untranslated.
        std::vector<bool> as_they_are;
    };
    // "<b>hotelier267" fills the 14 exactly, so "</b>" goes to the piece after it. Of the three
    // &amp;, the last fits beside "g."; the other two fit with no neighbour and are flagged.
    const std::vector<Case> cases = {
        {"we saw <b>hotelier267</b> there.", 14, {"we saw", "<b>hotelier267", "</b> there."}, {false, false, false}},
        {"a b c d e f &amp; &amp; &amp; g.", 14, {"a b c d e f", "&amp; &amp;", "&amp; g."}, {false, true, false}},
        {"xrayed\\hyankees\\hzuluish", 12, {"xrayed\\h", "yankees\\h", "zuluish"}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const layout::TextPieces cut = layout::cut_to_limit(c.text, c.limit, "en");
        EXPECT_EQ(cut.pieces, c.pieces);
        EXPECT_EQ(cut.as_they_are, c.as_they_are);
        EXPECT_EQ(layout::join_pieces(cut.pieces, cut.joints), c.text);
    }
}

TEST(TextLimit, TellsWhatHoldsWordsToTranslate) {
    for (const std::string text : {"", "   ", "<i></i>", "<font color=\"red\"></font>", "{\\an8}", "- ", "- <b> </b>",
                                   "♪ ♪", "...", "&amp;", "\n"})
        EXPECT_FALSE(layout::has_words(text)) << text;
    // Digits count as words, and so does "<salut>", which is no known tag.
    for (const std::string text : {"Hi", "<i>Oui</i>", "{\\an8}Non", "42", "日本", "- Va !", "<salut>", "é"})
        EXPECT_TRUE(layout::has_words(text)) << text;
}

TEST(TextLimit, ACharacterLongerThanTheLimitIsRefusedClearly) {
    // Caught by hand because the message is checked too: it must name the limit, and changing its
    // wording means changing this test. The letter and its accent are two code points that may not
    // be parted, so a limit of 1 cannot be met.
    try {
        layout::cut_to_limit("Caf\u0065\u0301", 1, "fr");
        FAIL() << "no refusal";
    } catch (const layout::WordOverLimit& e) {
        EXPECT_NE(std::string(e.what()).find("plus que la limite du serveur, 1 par texte"), std::string::npos)
            << e.what();
    }
}

TEST(TextLimit, JoinsTranslationsAsThePiecesWere) {
    EXPECT_EQ(layout::join_pieces({"Bonjour.", "Ça va ?"}, {" "}), "Bonjour. Ça va ?");
    EXPECT_EQ(layout::join_pieces({"Où est-il", "et où est-elle"}, {"\n"}), "Où est-il\net où est-elle");
    // A text that was never cut has one piece and no joints.
    EXPECT_EQ(layout::join_pieces({"seul"}, {}), "seul");
}

}  // namespace
}  // namespace layout
