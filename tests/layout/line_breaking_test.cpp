/*
 * Checks how break_lines folds a text under a width limit, and what break_points::display_width
 * counts as width. Two tables fix exact results, the first calling break_lines without a language,
 * the second with one, and a third lists widths. The last test makes random words, breaks them,
 * takes the result apart with split and compares its line count and widest line with those of
 * best_by_search, which tries each possible breaking on its own. Its words are plain ASCII, so
 * there byte sizes can stand for widths.
 */
#include "layout/line_breaking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "layout/break_points.hpp"

namespace layout {
namespace {

TEST(LineBreaking, Table) {
    struct Case {
        std::string name;
        // Line breaks already in the text stay, and each line between them is folded by itself: at
        // 20, "short" is not filled up with words from the line below it. Runs of spaces vanish at
        // a break or at either end, but keep their length inside a line.
        std::string text;
        // Zero means no limit. Otherwise a line may be exactly this wide: 9 keeps "aaaa bbbb"
        // whole, and one more letter breaks it.
        std::size_t max_length;
        std::string expected;
    };
    // The rows fix an order of preference. Fewest lines comes first, then the narrowest widest
    // line: the fox sentence is 43 wide against 42, and becomes 19 over 23 rather than a full line
    // with "dog" below it. "aa bb cc" at 5 could be 5 over 2 or 2 over 5, and the longer lower
    // line is expected. With three lines, "four five six" over "seven" would also keep the widest
    // at 13, yet the more even "four five" over "six seven" is wanted.
    const std::vector<Case> cases = {
        {"short", "Bonjour à tous.", 42, "Bonjour à tous."},
        {"exactly the limit", "aaaa bbbb", 9, "aaaa bbbb"},
        {"no limit", "aaaa bbbb", 0, "aaaa bbbb"},
        {"one over", "aaaa bbbbb", 9, "aaaa\nbbbbb"},
        {"two balanced lines rather than a full one", "The quick brown fox jumps over the lazy dog", 42,
         "The quick brown fox\njumps over the lazy dog"},
        {"the lower line takes the longer part", "aa bb cc", 5, "aa\nbb cc"},
        {"fewest lines first", "aaa bbb ccc ddd eee", 11, "aaa bbb\nccc ddd eee"},
        {"three lines", "one two three four five six seven", 14, "one two three\nfour five\nsix seven"},
        {"a long word stands alone", "a verylongwordhere b", 5, "a\nverylongwordhere\nb"},
        {"a long word first", "verylongwordhere a b", 5, "verylongwordhere\na b"},
        {"no spaces", "supercalifragilistic", 5, "supercalifragilistic"},
        {"accents are one character", "éééé ààà", 8, "éééé ààà"},
        {"accents are one character, broken", "éééé àààà", 8, "éééé\nàààà"},
        {"each line by itself", "short\na long line that must be broken", 20,
         "short\na long line that\nmust be broken"},
        {"spaces at the ends and the breaks go", "  aaa   bbb  ", 5, "aaa\nbbb"},
        {"spaces inside a line stay", "aa  bb cc dd", 7, "aa  bb\ncc dd"},
        {"a lone dash starts a line", "- Lo será divertido. - No va a ser divertido.", 42,
         "- Lo será divertido.\n- No va a ser divertido."},
        {"a dash in a word is a word", "Ba-ba-da ba-da ba-da-ba-ba ba-ba-ba", 20,
         "Ba-ba-da ba-da\nba-da-ba-ba ba-ba-ba"},
        {"a slash in a word is a word", "and/or either/neither", 10, "and/or\neither/neither"},
        {"empty", "", 10, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(layout::break_lines(c.text, c.max_length), c.expected) << c.name;
}

// What the Unicode rules change, script by script: where a line may break, and how wide it is.
TEST(LineBreaking, ScriptsAndTypography) {
    struct Case {
        std::string name;
        // Passed as the third argument of break_lines. An unknown language must not fail: the
        // "xx-nonsense" row expects the same lines as the French row with the same text.
        std::string language;
        std::string text;
        std::size_t max_length;
        std::string expected;
    };
    // Each accent is a separate combining mark here. At a limit of 40 the text has to stay on one
    // line, which holds for 39 characters but would not for 49 code points; at 38 it has to break.
    const std::string nfd =
        "De\u0301ja\u0300, l'e\u0301te\u0301 ou\u0300 No\u0308el e\u0301tait la\u0300, c\u0327a "
        "e\u0301c\u0153ura";  // 39 characters, 49 code points
    // Marks bind to their word even past the limit: "aaaa ?" is 6 wide and stays whole at 5. Names
    // bind less strongly. Cutting before "Williams" would give lines of 20 and 30, but 31 and 19
    // are expected, one wider and with the name whole. In the Mary Jane Watson row, two lines
    // within 20 exist just with a cut inside the name, so it is cut. The nine Chinese characters
    // are 18 wide, hence the limit of 18 that they exactly fill.
    const std::vector<Case> cases = {
        {"? after a space stays with its word", "fr", "Tu en es sûr ?", 12, "Tu en\nes sûr ?"},
        {"? after a no-break space too", "fr", "Quoi\u00A0? Vraiment\u00A0?", 9, "Quoi\u00A0?\nVraiment\u00A0?"},
        {"never a line of a mark alone", "fr", "aaaa ?", 5, "aaaa ?"},
        {"guillemets stay with their word", "fr", "Il a dit « Bonjour » hier", 12, "Il a dit\n« Bonjour »\nhier"},
        {"no-break spaces inside guillemets", "fr", "Il a dit «\u00A0Bonjour\u00A0» hier", 12,
         "Il a dit\n«\u00A0Bonjour\u00A0»\nhier"},
        {": and ; stay with their word", "fr", "Écoute : il part ; elle reste", 12, "Écoute :\nil part ;\nelle reste"},
        {"Spanish opening marks", "es", "¿Estás seguro? ¡Vamos a la playa ahora!", 20,
         "¿Estás seguro?\n¡Vamos a la\nplaya ahora!"},
        {"German quotes", "de", "Er sagte »Hallo« und ging dann nach Hause.", 16,
         "Er sagte\n»Hallo« und ging\ndann nach Hause."},
        {"decomposed accents count one", "fr", nfd, 40, nfd},
        {"decomposed accents, broken", "fr", nfd, 38,
         "De\u0301ja\u0300, l'e\u0301te\u0301 ou\u0300 No\u0308el\ne\u0301tait la\u0300, c\u0327a e\u0301c\u0153ura"},
        {"wide characters count two", "zh", "我们明天早上去北京", 18, "我们明天早上去北京"},
        {"Chinese breaks between words", "zh", "我们明天早上去北京", 4, "我们\n明天\n早上\n去\n北京"},
        {"Chinese, never before its punctuation", "zh", "我很好，谢谢你。你呢？我们明天早上去北京。", 10,
         "我很好，\n谢谢你。\n你呢？我们\n明天早上\n去北京。"},
        {"Japanese", "ja", "私はParisに行く", 8, "私は\nParis\nに行く"},
        {"Thai breaks between words", "th", "สวัสดีครับวันนี้อากาศดีมากเลยนะครับ", 20, "สวัสดีครับวันนี้อากาศ\nดีมากเลยนะครับ"},
        {"Arabic", "ar", "هل أنت متأكد حقا من ذلك؟ نعم، أنا متأكد", 20, "هل أنت متأكد حقا من\nذلك؟ نعم، أنا متأكد"},
        {"Arabic vowel marks count nothing", "ar", "مَرْحَبًا بِكُمْ", 11, "مَرْحَبًا بِكُمْ"},
        {"Hebrew", "he", "אתה באמת בטוח בזה? כן, אני בטוח לגמרי", 20, "אתה באמת בטוח בזה?\nכן, אני בטוח לגמרי"},
        {"symbols are not punctuation: they break", "fr", "\uFFFD\uFFFD\uFFFD \uFFFD\uFFFD ♪♪♪ !!!", 8,
         "\uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\n♪♪♪ !!!"},
        {"a name is not cut when lines a little less balanced avoid it", "es",
         "- I dice boicot T.C. Williams ! - Decir 'em, Fred !", 42,
         "- I dice boicot T.C. Williams !\n- Decir 'em, Fred !"},
        {"a name is cut when nothing else fits", "es", "Vamos a ver a Mary Jane Watson mañana", 20,
         "Vamos a ver a Mary\nJane Watson mañana"},
        {"a language ICU does not know", "xx-nonsense", "Tu en es sûr ?", 12, "Tu en\nes sûr ?"},
    };
    for (const Case& c : cases) EXPECT_EQ(layout::break_lines(c.text, c.max_length, c.language), c.expected) << c.name;
}

TEST(LineBreaking, DisplayWidth) {
    // Width is neither bytes nor code points: the three jamo of one syllable make 2, as does a
    // family of three emoji with two joiners. The last entry is written as two literals because a
    // hex escape takes in as many hex digits as follow, and "ab" would be read as part of it.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"abc def", 7},
        {"e\u0301te\u0301", 3},     // decomposed accents
        {"été", 3},                 // composed
        {"你好", 4},                // wide
        {"ＡＢ", 4},                // full-width Latin
        {"ｱｲ", 2},                  // half-width kana
        {"한국어", 6},              // Hangul syllables
        {"\u1112\u1161\u11AB", 2},  // the same syllable in conjoining jamo
        {"ที่นี่", 2},                  // Thai: vowels and tone marks above their letter
        {"مَرْحَبًا", 5},               // Arabic with its vowel marks
        {"שָׁלוֹם", 4},                // Hebrew with its points
        {"👍🏽", 2},            // an emoji with its skin tone
        {"👨\u200D👩\u200D👧", 2},     // one family, joined
        {"a\u00A0?", 3},            // a no-break space is a space
        {"\xFF\xFE"
         "ab",
         4},  // stray bytes count one each
    };
    for (const auto& [text, width] : cases) EXPECT_EQ(break_points::display_width(text), width) << text;
}

// Keeps empty parts, so n separators give n + 1 parts and an empty text gives one empty part. An
// empty line in a broken text would therefore show up in the line count.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    // What follows the last separator has none after it, so the loop never reaches it.
    parts.push_back(text.substr(start));
    return parts;
}

// The fewest lines and, with those, the narrowest widest line, by trying every way to break.
std::pair<std::size_t, std::size_t> best_by_search(const std::vector<std::size_t>& widths, std::size_t limit) {
    // Worse than any real breaking, so the first one that fits replaces it.
    std::pair<std::size_t, std::size_t> best{SIZE_MAX, SIZE_MAX};
    // Each number is one way to break: bit i - 1 set means a break before word i. Ten words have
    // nine gaps, so 512 ways. The widths must not be empty, or size() - 1 would wrap round.
    for (unsigned breaks = 0; breaks < (1u << (widths.size() - 1)); ++breaks) {
        std::size_t lines = 1, widest = 0, line = widths[0];
        bool fits = true;
        // Runs one step past the last word so that the last line is closed and judged like the
        // others. The test for the end comes first in the condition, and the break below it leaves
        // before widths[i] is read.
        for (std::size_t i = 1; i <= widths.size(); ++i) {
            if (i == widths.size() || (breaks >> (i - 1) & 1)) {
                // A line over the limit is only allowed for a single word longer than it.
                fits = fits && (line <= limit || line == widths[i - 1]);
                // A long word standing alone counts as zero here, and the test leaves such lines
                // out of its own widest too. Counted, it would hide how well the other lines are
                // balanced.
                widest = std::max(widest, line <= limit ? line : 0);
                if (i == widths.size()) break;
                ++lines;
                line = widths[i];
            } else {
                line += 1 + widths[i];
            }
        }
        // Pairs compare by their first member, then by their second, which gives fewest lines
        // before narrowest. For widths 2, 2, 2 and a limit of 5, one break at either gap gives {2,
        // 5}, two breaks give {3, 2}, and {2, 5} wins.
        if (fits) best = std::min(best, {lines, widest});
    }
    return best;
}

// Random texts against an exhaustive search: as few lines, as narrow, no word lost or cut.
TEST(LineBreaking, FewestLinesThenNarrowest) {
    // A fixed seed, so that a failing round comes back on the next run.
    std::mt19937 random(42);
    for (int round = 0; round < 3000; ++round) {
        // From 4 to 23, while one word in about eight may be up to 30 wide: some words have to
        // stand over the limit.
        const std::size_t limit = 4 + random() % 20;
        // From one to ten words: never none, which best_by_search cannot take, and few enough to
        // try every breaking.
        std::vector<std::size_t> widths(1 + random() % 10);
        std::string text;
        for (std::size_t& w : widths) {
            w = 1 + random() % (random() % 8 == 0 ? 30 : 9);
            text += (text.empty() ? "" : " ") + std::string(w, 'x');
        }
        const std::string broken = layout::break_lines(text, limit);
        const std::vector<std::string> lines = split(broken, '\n');
        std::string rejoined;
        std::size_t widest = 0;
        for (const std::string& line : lines) {
            rejoined += (rejoined.empty() ? "" : " ") + line;
            // A line with a space is measured even when it is over the limit. The search never
            // reports a widest line above the limit, so such a line fails the comparison below.
            if (line.find(' ') != std::string::npos || line.size() <= limit)
                widest = std::max(widest, line.size());
            else
                ASSERT_GT(line.size(), limit) << "only a long word stands over the limit: " << broken;
        }
        ASSERT_EQ(rejoined, text);
        // A text that fits must come back unchanged, even where breaking it would make it
        // narrower.
        if (text.size() <= limit) {
            EXPECT_EQ(broken, text);
            continue;
        }
        const auto [best_lines, best_widest] = best_by_search(widths, limit);
        // Line count and widest line are compared, not the lines themselves, since several
        // breakings can be equally good.
        EXPECT_EQ(lines.size(), best_lines) << text << " / " << limit << " -> " << broken;
        EXPECT_EQ(widest, best_widest) << text << " / " << limit << " -> " << broken;
    }
}

}  // namespace
}  // namespace layout
