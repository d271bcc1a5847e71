// Each text sent once, sentences over several cues, long lines broken: the real binary against the fake server.
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "layout/sentences.hpp"
#include "markup/tags.hpp"
#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

// Each test here builds an SRT text from cues, lets the running program translate it, and compares
// the output file and the requests that the server received. start_with must come before
// translate, since it launches the program with the options under test. The plain answer of the
// fake server is the text with "FR " in front, so the place of "FR" in the output shows where a
// request began. Where the request texts matter, asked reads them back from the server and as_set
// compares them without their order.
std::string cue(int index, const std::string& timing, const std::string& text) {
    return std::to_string(index) + "\n" + timing + "\n" + text + "\n\n";
}

// The texts that the server was asked to translate, in the order they came.
std::vector<std::string> asked(const FakeLibreTrad& server) {
    std::vector<std::string> texts;
    for (const auto& request : server.requests()) texts.push_back(nlohmann::json::parse(request.body).at("q"));
    return texts;
}

// With four requests at a time the order of arrival is not fixed, so tests compare without order.
// A multiset, unlike a set, keeps duplicates: a text sent twice makes the comparison fail.
std::multiset<std::string> as_set(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

// With one request at a time and with four.
class Layout : public Inbox, public testing::WithParamInterface<int> {
protected:
    // The options must be in extra_args before start(), which builds the command line from them.
    // The number of parallel requests comes from the test parameter, so callers don't pass it.
    void start_with(std::vector<std::string> options) {
        extra_args = std::move(options);
        extra_args.insert(extra_args.end(), {"--parallel_requests", std::to_string(GetParam())});
        start();
    }

    // Returns the whole output file once the report has come and the input is gone. The checks are
    // EXPECT_ because a fatal ASSERT_ can't be used in a function that returns a value. Anything
    // on standard error fails the test, even when the translation is right.
    std::string translate(const std::string& input) {
        write_file(in("film.srt"), input);
        EXPECT_TRUE(translated(in("film.srt"))) << program->out() << program->err();
        EXPECT_TRUE(removed(in("film.srt")));
        EXPECT_EQ(program->err(), "");
        return read_file(output("film-fr.srt"));
    }
};

INSTANTIATE_TEST_SUITE_P(Parallel, Layout, testing::Values(1, 4));

TEST_P(Layout, EachTextIsSentOnce) {
    start_with({});
    const std::vector<std::string> texts = {"Yeah.", "What?", "Yeah.", "Thank you.", "What?", "Yeah.", "<i>Yeah.</i>"};
    std::string input, expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        input += cue(static_cast<int>(i + 1), kTime, texts[i]);
        expected += cue(static_cast<int>(i + 1), kTime, markup::remove_tags("FR " + texts[i]));
    }
    EXPECT_EQ(translate(input), expected);
    EXPECT_EQ(as_set(asked(server)), (std::multiset<std::string>{"Yeah.", "What?", "Thank you.", "<i>Yeah.</i>"}));
}

TEST_P(Layout, SentencesGoAsOneRequest) {
    start_with({"--sentences"});
    // Cues 1 and 2 are 0.5 s apart and make one sentence. Cues 4 and 5 are 2.1 s apart and stay
    // separate, though "Maybe" has no final stop. Cues 6 to 9 follow each other by 0.1 s, yet only
    // the first three are joined and "four." goes alone. Cues 10 and 11 repeat the sentence of
    // cues 1 and 2 at a later time.
    const std::string input =
        cue(1, "00:00:01,000 --> 00:00:02,000", "I think that") +
        cue(2, "00:00:02,500 --> 00:00:04,000", "we should go home.") +
        cue(3, "00:00:04,100 --> 00:00:05,000", "- Yes.") + cue(4, "00:00:05,100 --> 00:00:06,000", "<i>Maybe</i>") +
        cue(5, "00:00:08,100 --> 00:00:09,000", "later.") + cue(6, "00:00:09,100 --> 00:00:10,000", "one") +
        cue(7, "00:00:10,100 --> 00:00:11,000", "two") + cue(8, "00:00:11,100 --> 00:00:12,000", "three") +
        cue(9, "00:00:12,100 --> 00:00:13,000", "four.") + cue(10, "00:00:21,000 --> 00:00:22,000", "I think that") +
        cue(11, "00:00:22,500 --> 00:00:24,000", "we should go home.");
    const std::string expected =
        cue(1, "00:00:01,000 --> 00:00:02,000", "FR I think that") +
        cue(2, "00:00:02,500 --> 00:00:04,000", "we should go home.") +
        cue(3, "00:00:04,100 --> 00:00:05,000", "FR - Yes.") + cue(4, "00:00:05,100 --> 00:00:06,000", "FR Maybe") +
        cue(5, "00:00:08,100 --> 00:00:09,000", "FR later.") +
        // "FR one two three" shared over 3, 3 and 5 characters.
        cue(6, "00:00:09,100 --> 00:00:10,000", "FR") + cue(7, "00:00:10,100 --> 00:00:11,000", "one two") +
        cue(8, "00:00:11,100 --> 00:00:12,000", "three") + cue(9, "00:00:12,100 --> 00:00:13,000", "FR four.") +
        cue(10, "00:00:21,000 --> 00:00:22,000", "FR I think that") +
        cue(11, "00:00:22,500 --> 00:00:24,000", "we should go home.");
    EXPECT_EQ(translate(input), expected);
    // Eleven cues make seven groups but six requests, since the sentence of cues 10 and 11 has
    // already been sent for cues 1 and 2.
    EXPECT_EQ(as_set(asked(server)), (std::multiset<std::string>{"I think that we should go home.", "- Yes.",
                                                                 "<i>Maybe</i>", "later.", "one two three", "four."}));
}

TEST_P(Layout, LongLinesAreBrokenAndReadBackWhole) {
    start_with({"--max_line_length", "42"});
    const std::string input = cue(1, kTime, "The quick brown fox jumps over the lazy dog") + cue(2, kTime2, "Short.") +
                              cue(3, kTime2, "Écoutez, été comme hiver, à l'aube, ça déménage.") +
                              cue(4, kTime2, "Unbreakable" + std::string(50, 'e'));
    // With "FR " the first answer has 46 characters, over the limit of 42. Filling the first line
    // would leave "dog" alone, as "FR The quick brown fox jumps over the lazy" has exactly 42; the
    // expected break gives lines of 22 and 23 instead. In the last cue the word of 61 characters
    // has no place to break, so it stays whole on a line over the limit.
    const std::string expected = cue(1, kTime, "FR The quick brown fox\njumps over the lazy dog") +
                                 cue(2, kTime2, "FR Short.") +
                                 cue(3, kTime2, "FR Écoutez, été comme hiver,\nà l'aube, ça déménage.") +
                                 cue(4, kTime2, "FR\nUnbreakable" + std::string(50, 'e'));
    const std::string output = translate(input);
    EXPECT_EQ(output, expected);
    // Our own reader takes each cue back whole, its lines joined by a space.
    const auto cues = subtitles::parse_srt_text(output);
    ASSERT_EQ(cues.subtitles.size(), 4u);
    EXPECT_FALSE(cues.first_untaken);
    EXPECT_EQ(cues.subtitles[0].text, "FR The quick brown fox jumps over the lazy dog");
}

// Answers in other scripts and typographies, through the real binary: a
// question mark after a no-break space stays with its word, Thai without
// spaces is shared between its words, decomposed accents count one.
TEST_P(Layout, AnswersInOtherScripts) {
    start_with({"--sentences", "--max_line_length", "42"});
    // 39 characters, 49 code points.
    const std::string nfd =
        "De\u0301ja\u0300, l'e\u0301te\u0301 ou\u0300 No\u0308el e\u0301tait la\u0300, c\u0327a "
        "e\u0301c\u0153ura";
    // The keys are whole sentences, as joined from their cues. at() throws for any other text, so
    // a cue sent by itself gets no translation here. These answers carry no "FR " prefix.
    server.respond_with([nfd](const httplib::Request& request, httplib::Response& response) {
        const std::map<std::string, std::string> answers = {
            {"Are you really sure about it?", "Tu en es vraiment sûr\u00A0?"},
            {"There are four things in my inbox that you're perfect for and I will submit you.",
             "มีสี่อย่างในกล่องจดหมายของฉันที่คุณเหมาะสมที่สุดและฉันจะส่งชื่อคุณไป"},
            {"I waited all night at the station.", nfd}};
        const auto q = nlohmann::json::parse(request.body).at("q").get<std::string>();
        response.set_content(nlohmann::json{{"translatedText", answers.at(q)}}.dump(), "application/json");
    });
    const std::string input = cue(1, "00:00:01,000 --> 00:00:02,000", "Are you really sure about") +
                              cue(2, "00:00:02,100 --> 00:00:03,000", "it?") +
                              cue(3, "00:00:06,000 --> 00:00:07,000", "There are four things in my inbox") +
                              cue(4, "00:00:07,100 --> 00:00:08,000", "that you're perfect for") +
                              cue(5, "00:00:08,100 --> 00:00:09,000", "and I will submit you.") +
                              cue(6, "00:00:12,000 --> 00:00:13,000", "I waited all night at the station.");
    const std::string output = translate(input);
    const auto result = subtitles::parse_srt_text(output).subtitles;
    ASSERT_EQ(result.size(), 6u);
    EXPECT_EQ(result[0].text, "Tu en es vraiment");
    EXPECT_EQ(result[1].text, "sûr\u00A0?");
    // The three parts are put together with nothing between them, so a lost character or an added
    // space shows. A line break inside a part would show too, since the reader turns it into a
    // space.
    std::string thai;
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_NE(result[i].text, "") << i;
        thai += result[i].text;
    }
    EXPECT_EQ(thai, "มีสี่อย่างในกล่องจดหมายของฉันที่คุณเหมาะสมที่สุดและฉันจะส่งชื่อคุณไป");
    // Looks in the raw output because the parsed text can't tell: the reader would join a broken
    // line again with a space. Counted in code points, 49 would be over the limit of 42 and the
    // line would be broken; counted as 39 characters it fits.
    EXPECT_NE(output.find(nfd + "\n"), std::string::npos) << output;  // on one line
    EXPECT_EQ(result[5].text, nfd);
}

// Splits on whitespace, so a space and a line break count alike and the comparison doesn't depend
// on where lines were broken. A text that is empty or blank gives no words.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A longer file with both options: every word of every answer lands in order, no cue is left
// without words, and no line with a space is over the limit.
TEST_P(Layout, BothOptionsOverAFilm) {
    start_with({"--sentences", "--max_line_length", "30"});
    const std::vector<std::string> texts = {"So I was thinking",
                                            "that maybe we could go",
                                            "to the beach tomorrow.",
                                            "- Really?",
                                            "Yes, really, if the weather",
                                            "holds.",
                                            "Okay.",
                                            "Okay.",
                                            "and then the long one that never ends and goes on"};
    std::string input;
    for (int i = 0; i < 90; ++i) {
        char timing[64];
        std::snprintf(timing, sizeof timing, "00:%02d:%02d,000 --> 00:%02d:%02d,500", i / 60, i % 60, i / 60, i % 60);
        input +=
            cue(i + 1, timing,
                texts[static_cast<std::size_t>(i) % texts.size()] + (i % 4 == 0 ? "" : " " + std::to_string(i / 4)));
    }
    const std::string output = translate(input);
    const auto source = subtitles::parse_srt_text(input).subtitles;
    const auto result = subtitles::parse_srt_text(output).subtitles;
    ASSERT_EQ(result.size(), source.size());

    std::vector<std::string> expected_words;
    std::size_t first = 0;
    for (const std::size_t count : layout::group_sentences(source)) {
        const auto words = words_of("FR " + layout::join_texts(source, first, count));
        expected_words.insert(expected_words.end(), words.begin(), words.end());
        first += count;
    }
    std::vector<std::string> output_words;
    for (std::size_t i = 0; i < result.size(); ++i) {
        EXPECT_EQ(result[i].index, source[i].index);
        EXPECT_EQ(result[i].timestamp, source[i].timestamp);
        const auto words = words_of(result[i].text);
        EXPECT_FALSE(words.empty()) << i;
        output_words.insert(output_words.end(), words.begin(), words.end());
    }
    EXPECT_EQ(output_words, expected_words);
    std::istringstream lines_out(output);
    for (std::string line; std::getline(lines_out, line);)
        if (line.find(' ') != std::string::npos) {
            EXPECT_LE(line.size(), 30u) << line;
        }
    EXPECT_LT(asked(server).size(), source.size() * 3 / 4);
}

}  // namespace
}  // namespace e2e
