/*
 * Checks the way of a sentence that runs over several cues: which cues belong together, what text
 * and weights they give, and how the translation is dealt back to them. The first tests take the
 * signs that matter for grouping one by one: sentence ends, dashes and pauses. Then
 * group_sentences returns the sizes of consecutive groups, join_texts makes one text of a group,
 * source_length weighs each of its cues, and share_translation cuts the translation into one share
 * per weight. The last test runs this whole chain over the subtitles of a film read from
 * SRT_CORPUS_DIR.
 */
#include "layout/sentences.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "subtitles/srt_reader.hpp"
#include "tests/support/files.hpp"

namespace layout {
namespace {

using subtitles::Subtitle;

TEST(Sentences, EndOfASentence) {
    // The last character that counts decides, once tags, spaces, closing quotes and brackets are
    // passed over. "(laughs)" is false since an "s" remains, "(laughs.)" is true. A colon, a
    // semicolon and a music note end a sentence, a comma does not. <i> and <font> are passed over
    // as tags, but <u> is not, so "<u>Go!</u>" does not end in its exclamation mark.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Hello.", true},
        {"Really?", true},
        {"Wow!", true},
        {"Well…", true},
        {"Wait;", true},
        {"As follows:", true},
        {"♪ la la la ♪", true},
        {"你好。", true},
        {"什么！", true},
        {"什么？", true},
        {"So...", true},
        {"Hello", false},
        {"Hello,", false},
        {"I think", false},
        {"a - ", false},
        {"", false},
        {"   ", false},
        {"<i></i>", false},
        // Tags go first.
        {"<i>Hello.</i>", true},
        {"<i>Hello</i>", false},
        {"<font color=\"#00ff00\">Go!</font>", true},
        {"<u>Go!</u>", false},
        // Spaces, closing quotes and brackets at the end are passed over, in any mix.
        {"Hello.   ", true},
        {"\"Hello.\"", true},
        {"'Go!'", true},
        {"(laughs.)", true},
        {"[Hello.]", true},
        {"«Bon.»", true},
        {"“Yes.” ) ", true},
        {"「はい。」", true},
        {"He said \"go\"", false},
        {"(laughs)", false},
        {"Hello.\u00A0", true},
    };
    for (const auto& [text, ends] : cases) EXPECT_EQ(layout::ends_sentence(text), ends) << text;
}

TEST(Sentences, NewSpeakerDash) {
    // Hyphen, en dash and em dash count, with or without a space after them, once leading spaces
    // and tags are passed over. The minus sign before "1 degree" is another character and does not
    // announce a speaker.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"- Hi.", true},        {"–Hi.", true}, {"—Hi.", true}, {"<i>- Hi.</i>", true}, {"  - Hi.", true},
        {"Hi - there.", false}, {"", false},    {"Hi.", false}, {"−1 degree", false},
    };
    for (const auto& [text, dash] : cases) EXPECT_EQ(layout::begins_with_dash(text), dash) << text;
}

TEST(Sentences, PauseBetweenTimingLines) {
    // The pause runs from the end of this line, 2500 ms, to the start of the next one.
    const std::string first = "00:00:01,000 --> 00:00:02,500";
    // A start at 4,500 gives 4500 - 2500 = 2000. Overlapping cues give a negative pause, not an
    // empty one: 2000 - 2500 = -500. The format is strict: a dot for the comma, two digits of
    // milliseconds or a shorter arrow each make the line unreadable, and the result is then
    // nullopt rather than zero, which would look like cues that touch.
    const std::vector<std::pair<std::string, std::optional<long long>>> cases = {
        {"00:00:04,500 --> 00:00:06,000", 2000},
        {"00:00:04,501 --> 00:00:06,000", 2001},
        {"00:00:02,000 --> 00:00:06,000", -500},
        {"01:02:03,004 --> 01:02:04,000", 3723004 - 2500},
        {"00:00:04.500 --> 00:00:06,000", std::nullopt},
        {"00:00:04,500 --> 00:00:06,00", std::nullopt},
        {"00:00:04,500 -> 00:00:06,000", std::nullopt},
        {"٠٠:٠٠:٠٤,٥٠٠ --> ٠٠:٠٠:٠٦,٠٠٠", std::nullopt},  // other scripts' digits: not read
        {"", std::nullopt},
    };
    for (const auto& [next, pause] : cases) EXPECT_EQ(layout::pause_between(first, next), pause) << next;
    // The first line has to be readable as well.
    EXPECT_EQ(layout::pause_between("x", "00:00:04,500 --> 00:00:06,000"), std::nullopt);
}

// Cues one second long, starting every `step` ms, with these texts.
std::vector<Subtitle> timed(const std::vector<std::string>& texts, int step = 1500) {
    std::vector<Subtitle> cues;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Writes milliseconds as an SRT time: 4500 becomes 00:00:04,500.
        const auto at = [](long ms) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld,%03ld", ms / 3600000, ms / 60000 % 60,
                          ms / 1000 % 60, ms % 1000);
            return std::string(buffer);
        };
        // With each cue 1000 ms long, the pause is step - 1000: 500 ms by default, exactly 2000
        // for a step of 3000 and 2001 for 3001, the two sides of the longest pause allowed inside
        // a sentence.
        const long start = static_cast<long>(i) * step;
        cues.push_back({std::to_string(i + 1), at(start) + " --> " + at(start + 1000), texts[i]});
    }
    return cues;
}

TEST(Sentences, WhichCuesJoin) {
    struct Case {
        std::string name;
        std::vector<Subtitle> cues;
        // Sizes of consecutive groups, in cue order. They add up to the number of cues, as a cue
        // that joins nothing is a group of one.
        std::vector<std::size_t> groups;
    };
    // Takes the cues by value, so that it changes and returns its own copy.
    auto with_timing = [](std::vector<Subtitle> cues, std::size_t i, const std::string& timing) {
        cues[i].timestamp = timing;
        return cues;
    };
    // Two neighbours join when the first does not end its sentence, the second does not begin with
    // a dash, the pause is readable and at most 2 s, and both have text. A group is closed at
    // three cues even in mid-sentence: seven cues with one full stop at the end give 3, 3 and 1.
    // After a refusal, grouping starts afresh with the next cue.
    const std::vector<Case> cases = {
        {"a sentence over two cues", timed({"I think", "we should go."}), {2}},
        {"each ends its sentence", timed({"Yes.", "No!", "Why?"}), {1, 1, 1}},
        {"a comma goes on", timed({"If you want,", "we go.", "Fine."}), {2, 1}},
        {"a dash is a new speaker", timed({"I think", "- No.", "–Yes", "—Maybe"}), {1, 1, 1, 1}},
        {"tags do not count", timed({"<i>I think</i>", "<i>so.</i>"}), {2}},
        {"quotes do not count", timed({"He said \"yes.\"", "Then", "\"no\"", "again."}), {1, 3}},
        {"exactly 2 s apart", timed({"I think", "so."}, 3000), {2}},
        {"more than 2 s apart", timed({"I think", "so."}, 3001), {1, 1}},
        {"three cues at most", timed({"one", "two", "three", "four", "five", "six", "seven."}), {3, 3, 1}},
        {"an unreadable timing line",
         with_timing(timed({"I think", "so."}), 1, "00:00:01.500 --> 00:00:02,500"),
         {1, 1}},
        {"a cue without text stands alone", timed({"I think", "", "so", "<i> </i>", "yes."}), {1, 1, 1, 1, 1}},
        {"the last cue", timed({"Yes.", "and then"}), {1, 1}},
        {"a tag that is text stands alone",
         [&] {
             // The flag has to be set before the row is built, hence a lambda called on the spot.
             // The marked cue stands alone; the two after it still join.
             std::vector<Subtitle> cues = timed({"Type <i> to", "make <i>it</i>", "italic."});
             cues[0].tags_are_text = true;
             return cues;
         }(),
         {1, 2}},
        {"a line with an effect stands alone",
         [&] {
             // The marked cues do not join each other either, and "to" before them is left alone
             // although its sentence is open.
             std::vector<Subtitle> cues = timed({"to", "ki", "me", "ku", "and so."});
             cues[1].stands_alone = true;
             cues[2].stands_alone = true;
             return cues;
         }(),
         {1, 1, 1, 2}},
        {"a cue kept as read joins none",
         [&] {
             // The marked cue is in the middle, so it also keeps its two neighbours apart: groups
             // never reach over a cue.
             std::vector<Subtitle> cues = timed({"I think", "we", "should go."});
             cues[1].kept = true;
             return cues;
         }(),
         {1, 1, 1}},
        {"no cues", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(layout::group_sentences(c.cues), c.groups) << c.name;
}

TEST(Sentences, GroupTextAndWeights) {
    // The tags and the space at the end are there to show that join_texts keeps them, while
    // source_length below leaves them out.
    const auto cues = timed({"<i>I think</i>", "we should", "go. "});
    EXPECT_EQ(layout::join_texts(cues, 0, 3), "<i>I think</i> we should go. ");
    // The second argument is the index of the first cue, the third a number of cues, not an end.
    EXPECT_EQ(layout::join_texts(cues, 1, 1), "we should");
    // Weights are display widths without tags and outer spaces: "你好" weighs 4. A cue with nothing
    // to show still weighs 1, so no group can have a total of zero.
    const std::vector<std::pair<std::string, std::size_t>> weights = {
        {"<i>I think</i>", 7}, {"  été  ", 3}, {"", 1}, {"<b></b>", 1}, {"你好", 4}, {"e\u0301te\u0301", 3}};
    for (const auto& [text, weight] : weights) EXPECT_EQ(layout::source_length(text), weight) << text;
}

TEST(Sentences, SharingTheTranslationBack) {
    struct Case {
        std::string name;
        std::string translation;
        // One weight per cue, and as many shares come back, empty ones included.
        std::vector<std::size_t> weights;
        std::vector<std::string> shares;
    };
    const std::vector<Case> cases = {
        {"even", "one two three four", {5, 5}, {"one two", "three four"}},
        {"in proportion", "aaa bbb ccc ddd", {3, 1}, {"aaa bbb ccc", "ddd"}},
        {"in proportion, three cues", "aaa bbb ccc ddd eee fff", {1, 4, 1}, {"aaa", "bbb ccc ddd eee", "fff"}},
        {"one cue", "Je pense\nque oui", {9}, {"Je pense que oui"}},
        {"line breaks are spaces",
         "Je pense\nque nous\r\ndevons partir",
         {8, 16},
         {"Je pense", "que nous devons partir"}},
        {"at least one word each", "Bonjour à tous les amis", {100, 1}, {"Bonjour à tous les", "amis"}},
        {"at least one word each, first", "Bonjour à tous les amis", {1, 1, 100}, {"Bonjour", "à", "tous les amis"}},
        {"fewer words than cues", "Oui", {5, 5, 5}, {"Oui", "", ""}},
        {"two words, three cues", "Oui merci", {5, 5, 5}, {"Oui", "merci", ""}},
        {"nothing", "", {5, 5}, {"", ""}},
        {"only spaces", " \n ", {5, 5}, {"", ""}},
        {"long answer",
         "a b c d e f g h i j k l m n o p q r s t u v w x",
         {1, 1, 1},
         {"a b c d e f g h", "i j k l m n o p", "q r s t u v w x"}},
        {"spaces inside a share stay, those at the cut go",
         "  un  deux   trois  quatre ",
         {2, 1},
         {"un  deux   trois", "quatre"}},
        {"no spaces: characters", "我们明天早上去北京", {1, 1}, {"我们明天", "早上去北京"}},
        {"no spaces: after punctuation", "我很好，谢谢你。你呢？", {1, 1}, {"我很好，", "谢谢你。你呢？"}},
        {"no spaces: a word is not cut", "はい。」", {1, 1}, {"はい。」", ""}},
        {"no spaces: a Latin word stays whole", "私はParisに行く", {1, 1}, {"私はParis", "に行く"}},
        {"no spaces: fewer characters than cues", "是", {1, 1}, {"是", ""}},
        {"after punctuation",
         "Va a ser un montón de arribistas, todo metido en una de esas casas de cristal.",
         {41, 45},
         {"Va a ser un montón de arribistas,", "todo metido en una de esas casas de cristal."}},
        {"punctuation too far",
         "Uno, dos tres cuatro cinco seis siete ocho nueve diez",
         {1, 1},
         {"Uno, dos tres cuatro cinco", "seis siete ocho nueve diez"}},
        {"a lone dash goes with its word", "- Sí. - No lo creo, no.", {5, 16}, {"- Sí.", "- No lo creo, no."}},
        {"a lone dash goes with its word, even against proportions", "Sí - no", {3, 1}, {"Sí", "- no"}},
    };
    for (const Case& c : cases) EXPECT_EQ(layout::share_translation(c.translation, c.weights), c.shares) << c.name;
}

// The faults of a hostile run, script by script: no cue of a mark alone, no
// name cut in two, scripts without spaces shared between their words.
TEST(Sentences, SharingInEveryScript) {
    struct Case {
        std::string name;
        // Matters for quotes: the same sentence with » Hallo « and the same weights is cut after «
        // in German, where the two marks enclose the word, and after » in French, where » closes
        // and stays with "sagte".
        std::string language;
        std::string translation;
        std::vector<std::size_t> weights;
        std::vector<std::string> shares;
    };
    // Many weights are chosen so that plain proportion would cut badly. "Tu en es vraiment sûr ?"
    // has 23 characters, and 25 parts of 28 point at 20.5, next to the space before "?", which
    // would leave the mark alone. "Me voy a Santa Fe" aims at 15, nearest to the gap inside the
    // name at 14, and is cut at 17 instead. "Hay cuatro cosas" aims at 34, beside "de" at 33, and
    // is cut at 30 so that "de" goes with "entrada".
    const std::vector<Case> cases = {
        {"? after a space stays with its word",
         "fr",
         "Tu en es vraiment sûr ?",
         {25, 3},
         {"Tu en es vraiment", "sûr ?"}},
        {"? after a no-break space too",
         "fr",
         "Tu en es vraiment sûr\u00A0?",
         {25, 3},
         {"Tu en es vraiment", "sûr\u00A0?"}},
        {"guillemets stay with their word", "fr", "Il a dit « Bonjour »", {20, 2}, {"Il a dit", "« Bonjour »"}},
        {"a no-break space is never a cut",
         "fr",
         "Il a dit «\u00A0Bonjour\u00A0»",
         {20, 2},
         {"Il a dit", "«\u00A0Bonjour\u00A0»"}},
        {"marks alone go with a word", "fr", "« Oui ! »", {5, 5}, {"« Oui ! »", ""}},
        {"a mark alone at the start", "fr", "… et alors ?", {1, 8}, {"… et", "alors ?"}},
        {"a name is not cut",
         "es",
         "Me voy a Santa Fe mañana por la tarde",
         {15, 22},
         {"Me voy a Santa Fe", "mañana por la tarde"}},
        {"initials are not the end of a sentence",
         "es",
         "Yo digo boicot a T.C. Williams ahora",
         {26, 10},
         {"Yo digo boicot a T.C. Williams", "ahora"}},
        {"not after a short word",
         "es",
         "Hay cuatro cosas en mi bandeja de entrada",
         {34, 7},
         {"Hay cuatro cosas en mi bandeja", "de entrada"}},
        {"after a comma",
         "de",
         "Ich weiß nicht, ob er heute Abend kommt",
         {1, 1},
         {"Ich weiß nicht,", "ob er heute Abend kommt"}},
        {"Thai between its words", "th", "คุณแน่ใจจริงๆเหรอ", {5, 5}, {"คุณแน่ใจ", "จริงๆเหรอ"}},
        {"Thai, three cues", "th", "สวัสดีครับวันนี้อากาศดีมากเลยนะครับ", {5, 5, 5}, {"สวัสดีครับวัน", "นี้อากาศดีมาก", "เลยนะครับ"}},
        {"Japanese between its words", "ja", "本当にそれでいいの？", {1, 1}, {"本当にそれで", "いいの？"}},
        {"Chinese between its words", "zh", "我们明天早上去北京", {1, 1}, {"我们明天", "早上去北京"}},
        {"Arabic question mark after a space",
         "ar",
         "هل أنت متأكد حقا من ذلك ؟",
         {25, 3},
         {"هل أنت متأكد حقا من", "ذلك ؟"}},
        {"Hebrew", "he", "אתה באמת בטוח בזה ?", {25, 3}, {"אתה באמת בטוח", "בזה ?"}},
        // German quotes the other way round: the same answer under each language's rules.
        {"German: » opens, « closes",
         "de",
         "Er sagte » Hallo « und ging",
         {12, 14},
         {"Er sagte » Hallo «", "und ging"}},
        {"French: « opens, » closes",
         "fr",
         "Er sagte » Hallo « und ging",
         {12, 14},
         {"Er sagte »", "Hallo « und ging"}},
        {"decomposed accents count one",
         "fr",
         "e\u0301te\u0301 e\u0301te\u0301 ou\u0300 ou\u0300",
         {1, 1},
         {"e\u0301te\u0301 e\u0301te\u0301", "ou\u0300 ou\u0300"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout::share_translation(c.translation, c.weights, c.language), c.shares) << c.name;
}

// Words of a text, split at spaces and line breaks.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    // Reading with >> skips runs of whitespace, so there are no empty words and an empty share
    // counts as none.
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Over every group of a real film, a random translation of the group shared back keeps all
// its words in order, gives every cue a word while there are words, and cuts no word.
TEST(Sentences, SharingLosesNoWord) {
    const auto cues = subtitles::parse_srt_text(
                          test_support::read_file(std::string(SRT_CORPUS_DIR) + "/gsantiago__subtitle.js/LaLaLand.srt"))
                          .subtitles;
    // Stops here if the film was not read, since the loops below would then pass without testing
    // anything.
    ASSERT_GT(cues.size(), 1000u);
    std::mt19937 random(11);
    // Holds a dash and a full stop as words of their own, which sharing has to attach to a
    // neighbour, and accented words, which must not be cut inside a character.
    const std::vector<std::string> vocabulary = {"a", "de", "très", "quelque", "incroyablement", "l'été", "—", "."};
    std::size_t groups = 0;
    std::size_t first = 0;
    for (const std::size_t count : layout::group_sentences(cues)) {
        std::vector<std::size_t> weights;
        for (std::size_t i = first; i < first + count; ++i) weights.push_back(layout::source_length(cues[i].text));
        // Moved on before the continue below, or groups of one cue would shift every later group.
        // From here on the group starts at first - count.
        first += count;
        // A single cue takes the whole translation, so there is nothing to share.
        if (count == 1) continue;
        ++groups;
        // The source itself, and random texts from very short to long.
        std::vector<std::string> translations = {layout::join_texts(cues, first - count, count)};
        for (int length : {1, 2, 3, 8, 40}) {
            std::string text;
            for (int w = 0; w < length; ++w)
                text += vocabulary[random() % vocabulary.size()] + (random() % 7 == 0 ? "\n" : " ");
            translations.push_back(text);
        }
        for (const std::string& translation : translations) {
            const auto shares = layout::share_translation(translation, weights);
            // Fatal, unlike the checks below, as they mean little with a wrong number of shares.
            ASSERT_EQ(shares.size(), count);
            std::string rejoined;
            std::size_t words_given = 0;
            for (const std::string& share : shares) {
                // The space keeps the last word of one share from running into the first word of
                // the next.
                rejoined += share + " ";
                const std::size_t words = words_of(share).size();
                // A share may be empty only when the shares before it have used up all the words.
                // One share can take several at once, for instance a word and the full stop after
                // it, so words are counted, not cues.
                if (words_given < words_of(translation).size()) {
                    EXPECT_GE(words, 1u) << translation;
                }
                words_given += words;
            }
            // Comparing words rather than text ignores changed spaces and line breaks, but a word
            // lost, moved or cut in two makes the lists differ.
            EXPECT_EQ(words_of(rejoined), words_of(translation)) << translation;
        }
    }
    // Makes sure that enough groups of several cues were found for the loop to have tested
    // something.
    EXPECT_GT(groups, 100u);
}

}  // namespace
}  // namespace layout
