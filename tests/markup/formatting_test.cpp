/*
 * Checks how a cue's markup is taken off before translation and put back after it. take_apart
 * splits a cue into its markup and the segments of text to send, repair_tags mends the tags of an
 * answer by those of the text sent, and put_together lays the answers, one for each segment and in
 * the same order, back into the cue. Most tests are tables of input and expected text given
 * straight to these functions. The last ones go through plan_requests and apply_translations,
 * where segments of neighbouring cues may share a request. No server is asked: the answers are
 * written in the tests or made by putting "T " before the text sent.
 */
#include "markup/formatting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/formatted.hpp"
#include "translation/request_plan.hpp"

namespace markup {
namespace {

// What a cue sends, and what it becomes when each segment's translation is its
// text with "T " before it, its tags repaired.
struct MarkupCase {
    // Shown by SCOPED_TRACE, so that a failure inside the loop tells which row it comes from.
    std::string name;
    std::string cue;
    // The segments' texts in cue order. There is at least one even for an empty cue, which gives a
    // single empty text and comes back as "T ".
    std::vector<std::string> sent;
    std::string rebuilt;
};

// Stands in for a translation: texts[i] answers segments[i], an order put_together relies on. With
// the default length of 0 no line is broken, so the rows show the effect of the markup alone.
std::string rebuilt_with_prefix(const markup::CueMarkup& markup, std::size_t max_line_length = 0) {
    std::vector<std::string> texts;
    // The text sent is the reference for the repair: "T <i>Hello" comes back as "T Hello", because
    // the tag is never closed. The parameter named markup does not hide the namespace here, as a
    // name before "::" is looked up among namespaces and types only.
    for (const markup::Segment& s : markup.segments) texts.push_back(markup::repair_tags("T " + s.text, s.text));
    return layout::put_together(markup, texts, max_line_length);
}

// A pair of tags is taken off only when it surrounds the whole of a segment or cue: "<i>a</i> b
// <i>c</i>" begins and ends in italics, yet its first pair closes early, so the tags are sent with
// the text. Lines are joined by a space unless a speaker's dash or a difference in formatting
// parts them.
TEST(Formatting, TakesMarkupOffAndPutsItBack) {
    // A dash right before a digit is a minus sign, so "-5 degrees" and "-10 at night" make one
    // text, while "- 50% off!" has a space and begins a speaker. The dash and the spaces after it
    // come back as they were, be it "-", "–" or "—  ". Closing tags are rebuilt in the reverse
    // order of the opening ones, whatever order the cue had: "</u></b></i>" after "<u><b><i>"
    // becomes "</i></b></u>".
    const std::vector<MarkupCase> cases = {
        {"plain", "Hello there", {"Hello there"}, "T Hello there"},
        {"plain_lines_make_one", "I think that\nwe go.", {"I think that we go."}, "T I think that we go."},
        {"italic_cue", "<i>Hello\nthere</i>", {"Hello there"}, "<i>T Hello there</i>"},
        {"each_wrapper_any_case", "<B><u><I>x</I></u></B>", {"x"}, "<B><u><I>T x</I></u></B>"},
        {"font_with_attributes",
         "<font color=\"#ff0000\" size=\"3\">Red</font>",
         {"Red"},
         "<font color=\"#ff0000\" size=\"3\">T Red</font>"},
        {"spaces_kept_inside", "<i> Sung </i>", {"Sung"}, "<i> T Sung </i>"},
        {"mangled_wrapper_repaired", "<i> In the late part </ i>", {"In the late part"}, "<i> T In the late part </i>"},
        {"crossed_closing_order", "<u><b><i>x</u></b></i>", {"x"}, "<u><b><i>T x</i></b></u>"},
        {"two_italic_runs_are_inner", "<i>a</i> b <i>c</i>", {"<i>a</i> b <i>c</i>"}, "T <i>a</i> b <i>c</i>"},
        {"unclosed_is_inner", "<i>Hello", {"<i>Hello"}, "T Hello"},
        {"position_block", "{\\an8}Up here", {"Up here"}, "{\\an8}T Up here"},
        {"blocks_then_wrapper", "{\\an8}{\\pos(1,2)}<i>Up</i>", {"Up"}, "{\\an8}{\\pos(1,2)}<i>T Up</i>"},
        {"two_speakers", "- What?\n- I'm sorry.", {"What?", "I'm sorry."}, "- T What?\n- T I'm sorry."},
        {"three_speakers_each_dash",
         "-No.\n– Yes.\n—  Maybe.",
         {"No.", "Yes.", "Maybe."},
         "-T No.\n– T Yes.\n—  T Maybe."},
        {"first_speaker_without_dash", "What?\n- Nothing.", {"What?", "Nothing."}, "T What?\n- T Nothing."},
        {"speaker_line_goes_on",
         "- It was a long\nday.\n- Yes.",
         {"It was a long day.", "Yes."},
         "- T It was a long day.\n- T Yes."},
        {"speakers_in_italics", "<i>- What?\n- Me.</i>", {"What?", "Me."}, "<i>- T What?\n- T Me.</i>"},
        {"speaker_lines_wrapped", "<i>- What?</i>\n- <b>Me.</b>", {"What?", "Me."}, "<i>- T What?</i>\n- <b>T Me.</b>"},
        {"italics_over_two_speakers",
         "- Close the door<i>\n- Hurry!</i>",
         {"Close the door", "Hurry!"},
         "- T Close the door\n<i>- T Hurry!</i>"},
        {"minus_sign_is_no_dash", "-5 degrees", {"-5 degrees"}, "T -5 degrees"},
        {"a_speaker_may_begin_with_a_number",
         "- 50% off!\n- 3 days left.",
         {"50% off!", "3 days left."},
         "- T 50% off!\n- T 3 days left."},
        {"a_number_after_a_sound",
         "[door slams]\n- 2 of them.",
         {"[door slams]", "2 of them."},
         "T [door slams]\n- T 2 of them."},
        {"minus_signs_on_each_line",
         "-5 degrees\n-10 at night",
         {"-5 degrees -10 at night"},
         "T -5 degrees -10 at night"},
        {"lines_formatted_alike_go_together",
         "<i>When I was</i>\n<i>young</i>",
         {"When I was young"},
         "<i>T When I was young</i>"},
        {"lines_formatted_otherwise_go_apart",
         "<i>La la</i>\nStop it.",
         {"La la", "Stop it."},
         "<i>T La la</i>\nT Stop it."},
        {"empty", "", {""}, "T "},
    };
    for (const MarkupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const markup::CueMarkup markup = markup::take_apart(c.cue);
        std::vector<std::string> sent;
        for (const markup::Segment& s : markup.segments) sent.push_back(s.text);
        EXPECT_EQ(sent, c.sent);
        // The cue itself is not given again: what was taken off must all be held in the CueMarkup.
        EXPECT_EQ(rebuilt_with_prefix(markup), c.rebuilt);
    }
}

// The tags of the text sent decide how the answer's are spelt: an answer with color="rojo" gets
// back the color="red" it was sent. What cannot be paired is dropped and the words around it stay.
// In "<b>a <i>b</b> c</i>", </b> closes <b> over the open <i>, which leaves <i> without an end and
// </i> without a beginning, so both go.
TEST(Formatting, RepairsTheAnswersTags) {
    struct Case {
        // All four are strings, so two columns exchanged by mistake would still compile: the
        // answer comes before the text it answers.
        std::string name, answer, sent, repaired;
    };
    // A broken tag such as "<i mot" goes only if the text sent has nothing like it: "<i y" stays
    // when the source has "<i y" too. Dropping an empty pair keeps the space it held, hence the
    // two spaces in "Un  día". Taking "</u>" out of "<font a</u>b>" would leave "<font ab>", a new
    // tag, so the row expects nothing of it to remain.
    const std::vector<Case> cases = {
        {"kept", "Un <i>gran</i> día", "A <i>great</i> day", "Un <i>gran</i> día"},
        {"spaces_inside", "Un < i >gran</ i> día", "A <i>great</i> day", "Un <i>gran</i> día"},
        {"case_as_sent", "Un <i>gran</I> día", "A <I>great</I> day", "Un <I>gran</I> día"},
        {"font_as_sent", "<font color=\"rojo\">Rojo</font>", "<font color=\"red\">Red</font>",
         "<font color=\"red\">Rojo</font>"},
        {"unclosed_dropped", "Un <i>gran día", "A <i>great</i> day", "Un gran día"},
        {"stray_close_dropped", "Un gran</i> día", "A <i>great</i> day", "Un gran día"},
        {"crossed_inner_dropped", "<b>a <i>b</b> c</i>", "<b>a <i>b</i></b> <i>c</i>", "<b>a b</b> c"},
        {"empty_pair_dropped", "Un <i> </i>día", "A <i>great</i> day", "Un  día"},
        {"stray_italic_remnant", "Un *i>gran día", "A great day", "Un gran día"},
        {"other_markup_stays", "a < b <s>c</s>", "a < b <s>c</s>", "a < b <s>c</s>"},
        {"broken_open_dropped", "Un <i mot ici.", "A <i>word</i> here.", "Un mot ici."},
        {"broken_close_dropped", "Un mot</i ici.", "A <i>word</i> here.", "Un mot ici."},
        {"broken_with_attribute", "<b c>Hola</b> y <b>adiós</b>", "<b>Hi</b> and <b>bye</b>", "Hola y <b>adiós</b>"},
        {"broken_as_in_source_stays", "si x <i y", "if x <i y", "si x <i y"},
        {"broken_glued_to_a_word", "<iHola</i> y <bAdiós", "<i>Hi</i> and <b>Bye</b>", "Hola y Adiós"},
        {"broken_close_glued", "Hola</iI am", "<i>Hi</i> I am", "HolaI am"},
        {"broken_font_attributes", "A <font color=\"red\" BHola", "A <font color=\"red\">Hi</font>", "A BHola"},
        {"broken_font_quote_never_runs_into_a_tag", "<font color=\"x y</font> <font size=\"8\">z</font>",
         "<font color=\"red\">a</font> <font color=\"red\">b</font>", "color=\"x y <font color=\"red\">z</font>"},
        {"no_tag_across_a_carriage_return", "<font a\rb>x</font>", "<font a\rb>x</font>", "<font a\rb>x"},
        {"a_dropped_tag_makes_no_new_one", "x <font a</u>b> y", "x", "x  y"},
        {"words_after_a_less_than_stay", "x <is y <but z", "<i>x</i>", "x <is y <but z"},
        {"a_comparison_stays", "si a < b alors x < i", "<i>x</i>", "si a < b alors x < i"},
        {"a_comparison_with_a_greater_than_stays", "si a < b, alors c > d", "<i>x</i>", "si a < b, alors c > d"},
        {"words_in_brackets_stay", "Voir <iPhone>, <b2b>, <fonts> et <i18n>", "<i>x</i>",
         "Voir <iPhone>, <b2b>, <fonts> et <i18n>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string repaired = markup::repair_tags(c.answer, c.sent);
        EXPECT_EQ(repaired, c.repaired);
        // Holds for the rows that keep odd letters too: "x <is y" and "a < b" are no tags for the
        // check, so they do not unbalance the text.
        EXPECT_TRUE(markup::tags_balanced(repaired));
    }
}

// Tags do not count towards the length, and a tag that runs over a break is
// closed at the end of the line and opened again on the next.
TEST(Formatting, BreaksLongLinesWithoutCountingTags) {
    const markup::CueMarkup markup = markup::take_apart("{\\an8}<i>- Hello</i>\n- Bye");
    // Without its tags the first answer is "- The quick brown fox jumps over", too long for 24.
    // The break makes lines of 17 and 14 characters, not the 21 and 10 that filling the first line
    // would give. Both the speaker's own <i> and the answer's <b> are closed before the break and
    // opened again after it, in the same nesting.
    EXPECT_EQ(layout::put_together(markup, {"<b>The quick brown fox</b> jumps over", "Adiós"}, 24),
              "{\\an8}<i>- <b>The quick brown</b></i>\n<i><b>fox</b> jumps over</i>\n- Adiós");
}

// Without the option, a cue's own tags of any name (WebVTT classes, voices,
// ruby) count for nothing either, and stay beside their words.
TEST(Formatting, BreaksLinesOverMarkupOfAnyName) {
    struct Case {
        std::string text;
        // Counted in characters that are shown, not in those of the tags.
        std::size_t max_length;
        std::string expected;
    };
    // The first row is 25 characters long with its tags but shows only 11, so a limit of 20 leaves
    // it whole. The second shows "Hello my" and "dear friend", 8 and 11 for a limit of 12. Its
    // <c.blue> simply runs over the break: here no tag is closed and opened again.
    const std::vector<Case> cases = {
        {"<c.yellow>Hello</c> world", 20, "<c.yellow>Hello</c> world"},
        {"<c.yellow>Hello</c> <c.blue>my dear</c> friend", 12, "<c.yellow>Hello</c> <c.blue>my\ndear</c> friend"},
        {"<v Bob>one two three four five six", 14, "<v Bob>one two three\nfour five six"},
        // What only looks like a tag counts as text.
        {"a < b and c > d in a long line", 12, "a < b and\nc > d in a\nlong line"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout::break_lines_over_markup(c.text, c.max_length, "en"), c.expected) << c.text;
}

// With the option too: a tag of another name than those taken off (a WebVTT
// voice with classes, a class span) is never cut by a break, nor counted.
TEST(Formatting, KeptCuesBreakOverMarkupOfAnyName) {
    struct Case {
        std::string cue;
        // Given to put_together as the only answer, so each cue in the table must make a single
        // segment.
        std::string translation;
        std::size_t max_length;
        std::string expected;
    };
    // The spaces inside a voice tag are no place for a break: "This should be bold." shows 20
    // characters and becomes lines of 11 and 8. In the second row two lines cannot do, since "Hi
    // one two three" has 16 characters and "three four five" 15 for a limit of 14, so it takes
    // three.
    const std::vector<Case> cases = {
        {"This <v.class.clazz Strider Trancos>should be bold.", "This <v.class.clazz Strider Trancos>should be bold.",
         12, "This <v.class.clazz Strider Trancos>should\nbe bold."},
        {"<i>Hi <v.loud Bob Jr>one two three four five</v></i>", "Hi <v.loud Bob Jr>one two three four five</v>", 14,
         "<i>Hi <v.loud Bob Jr>one\ntwo three\nfour five</v></i>"},
        {"- <c.red.big>Ann</c>, come here now", "- <c.red.big>Ann</c>, come here now please", 14,
         "- <c.red.big>Ann</c>,\ncome here\nnow please"},
    };
    for (const Case& c : cases) {
        const std::string cue = layout::put_together(markup::take_apart(c.cue), {c.translation}, c.max_length);
        EXPECT_EQ(cue, c.expected) << c.cue;
        EXPECT_EQ(cue.find("<v\n"), std::string::npos) << cue;
    }
}

// A speaker's answer is made one line: "<", "/i" and ">" on three lines make no tag then.
TEST(Formatting, ASpeakersLinesJoinedMakeNoTag) {
    const markup::CueMarkup markup = markup::take_apart("- Hello\n- Bye");
    // Joined by spaces the answer would read "Hola < /i >", a closing tag with loose spaces such
    // as the repair recognises. It closes nothing and is dropped, which leaves the space after
    // "Hola" at the end of the line.
    const std::string cue = layout::put_together(markup, {"Hola <\n/i\n>", "Adiós"}, 0);
    EXPECT_TRUE(markup::tags_balanced(cue)) << cue;
    EXPECT_EQ(cue, "- Hola \n- Adiós");
}

TEST(Formatting, InnerTagsAcrossABreakAreClosedAndReopened) {
    const markup::CueMarkup markup = markup::take_apart("<u>Hello</u>");
    // Both lines show 13 characters. The <u> taken off the whole cue stays once around both lines;
    // only the <i> inside the answer is closed and opened again at the break.
    EXPECT_EQ(layout::put_together(markup, {"one two <i>three four five six</i>"}, 14),
              "<u>one two <i>three</i>\n<i>four five six</i></u>");
}

TEST(Formatting, SharesAGroupTagsFollowingTheirWords) {
    // The numbers are the lengths wanted for the shares: "one two" has 7 characters and "three
    // four" has 10. The italics run over the cut, so each share gets a complete pair and can stand
    // in a cue of its own.
    const std::vector<std::string> shares = layout::share_formatted("<i>one two three</i> four", {7, 10});
    // Must stop the test on failure, as the next lines read both elements.
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0], "<i>one two</i>");
    EXPECT_EQ(shares[1], "<i>three</i> four");
    // A "</" and an "i>" on two lines make no tag once the lines are joined.
    for (const std::string& share : layout::share_formatted("one two three four five x</\ni> w", {4, 30}))
        EXPECT_TRUE(markup::tags_balanced(share)) << share;
}

// The check accepts less than the repair does. Names match in any case, but "</ i>" closes nothing
// here, and the remnant "*i>" is enough to fail, so text passes only once it has been mended.
TEST(Formatting, BalanceIsCheckedStrictly) {
    EXPECT_TRUE(markup::tags_balanced("<i>a <b>b</b></i> <FONT COLOR=\"#fff\">c</FONT>"));
    EXPECT_FALSE(markup::tags_balanced("<i>a"));
    EXPECT_FALSE(markup::tags_balanced("a</i>"));
    EXPECT_FALSE(markup::tags_balanced("<i><b>a</i></b>"));
    EXPECT_FALSE(markup::tags_balanced("<i>a</ i>"));
    EXPECT_FALSE(markup::tags_balanced("a *i>"));
}

// The number is the same for each cue, as no test here looks at it.
subtitles::Subtitle cue(const std::string& timing, const std::string& text) { return {"1", timing, text}; }

// The texts the plan sends, and the cues once each comes back as "T " and itself.
std::pair<std::vector<std::string>, std::vector<subtitles::Subtitle>> translated_with_a_mark(
    const std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout) {
    const translation::RequestPlan plan = translation::plan_requests(cues, layout);
    std::vector<std::string> sent;
    std::vector<std::string> translations;
    for (const auto& r : plan.requests) {
        // Copied into strings of its own, since the list is returned after the plan is gone.
        sent.emplace_back(r.text);
        translations.push_back("T " + std::string(r.text));
    }
    // The answers are written into a copy, so the cues the plan was made from stay unchanged.
    std::vector<subtitles::Subtitle> out = cues;
    // The layout must be the one the plan was made with, since it decides how texts were split and
    // joined.
    translation::apply_translations(plan, translations, out, layout);
    return {sent, out};
}

// With sentences, a group joins the last segment of a cue to the first of the
// next, never across a speaker line, and each cue gets its own markup back.
TEST(Formatting, SentencesJoinOnlyTheEndsOfCues) {
    const std::vector<subtitles::Subtitle> cues = {
        cue("00:00:01,000 --> 00:00:02,000", "- Where?\n- I think that"),
        cue("00:00:02,100 --> 00:00:03,000", "we should\n- Go."),
        cue("00:00:03,100 --> 00:00:04,000", "<i>I think that</i>"),
        cue("00:00:04,100 --> 00:00:05,000", "we stay."),
    };
    // The first value turns sentences on, the 0 leaves lines unbroken and the last keeps the
    // formatting.
    const auto [sent, out] = translated_with_a_mark(cues, {true, 0, true});
    EXPECT_EQ(sent, (std::vector<std::string>{"Where?", "I think that we should", "Go.", "I think that", "we stay."}));
    EXPECT_EQ(out[0].text, "- T Where?\n- T I think that");
    EXPECT_EQ(out[1].text, "we should\n- T Go.");
    EXPECT_EQ(out[2].text, "<i>T I think that</i>");
    EXPECT_EQ(out[3].text, "T we stay.");
}

// A cue whose tag-like letters are text is taken apart by speaker only: its
// letters go and come back as they are, each speaker on a line of its own, and
// it joins no sentence.
TEST(Formatting, LettersThatLookLikeTagsAreSentAsTheyAre) {
    std::vector<subtitles::Subtitle> cues = {
        cue("00:00:01,000 --> 00:00:02,000", "- Type <i> and\n- <b>then"),
        cue("00:00:02,100 --> 00:00:03,000", "go on"),
    };
    cues[0].tags_are_text = true;
    // Joining sentences would be the only reason for "<b>then" and "go on" to share a request, so
    // both settings must give the same texts.
    for (const bool sentences : {false, true}) {
        const auto [sent, out] = translated_with_a_mark(cues, {sentences, 0, true});
        EXPECT_EQ(sent, (std::vector<std::string>{"Type <i> and", "<b>then", "go on"}));
        // The unclosed <i> and <b> would be dropped by the repair if they were taken for tags.
        EXPECT_EQ(out[0].text, "- T Type <i> and\n- T <b>then");
        EXPECT_EQ(out[1].text, "T go on");
    }
}

}  // namespace
}  // namespace markup
