// --keep_formatting through the real binary: wrappers, position blocks and speaker
// lines kept, inner tags repaired, against servers that keep, mangle, drop or move tags.
#include "markup/formatting.hpp"

#include <nlohmann/json.hpp>
#include <regex>

#include "markup/tags.hpp"
#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

// Builds one SubRip block. The empty line at the end is part of the block, so that blocks can
// simply be appended to each other, and a text that is empty still leaves a complete cue.
std::string cue(int index, const std::string& timing, const std::string& text) {
    return std::to_string(index) + "\n" + timing + "\n" + text + "\n\n";
}

// The conversion from JSON to string is implicit: a body that is not JSON, has no "q", or whose
// "q" is not a string throws here rather than yielding an empty text.
std::string q_of(const httplib::Request& request) { return nlohmann::json::parse(request.body).at("q"); }

// Going through the JSON library rather than joining strings matters here: the texts hold quotes
// and line breaks, which must be escaped in the body.
void answer(httplib::Response& response, const std::string& text) {
    response.set_content(nlohmann::json{{"translatedText", text}}.dump(), "application/json");
}

// One value per server behaviour, so that a table row can name its server as plain data;
// server_that() turns it into a responder.
enum class Server { keeps, mangles, drops, moves, breaks, speaks };

// "FR " before the text, its tags as asked: kept; mangled ("< i >", "</ i>", "<B>");
// dropped; every closing tag moved to the front; broken ("<i " for "<i>"); or
// with a dash of its own and a line break ("- FR What\nnow?").
// An empty text is refused, as real servers do.
FakeLibreTrad::Responder server_that(Server kind) {
    // The kind is captured by value, since the responder is called long after server_that() has
    // returned.
    return [kind](const httplib::Request& request, httplib::Response& response) {
        if (q_of(request).empty()) {
            response.status = 400;
            response.set_content(R"({"error":"Invalid request: missing q parameter"})", "application/json");
            return;
        }
        // The prefix goes in before the tags are touched, so the cases below work on the prefixed
        // text. A tag that opens the text therefore comes after "FR ", except where a case puts
        // something in front.
        std::string text = "FR " + q_of(request);
        switch (kind) {
            case Server::speaks:
                // Only the first space is replaced, and that is the one after the prefix: "What
                // now?" becomes "- FR\nWhat now?". The row with this server shows the added dash
                // and break dropped for speaker lines, but kept for a cue with no speaker.
                text = "- " + std::regex_replace(text, std::regex(" "), "\n", std::regex_constants::format_first_only);
                break;
            case Server::breaks:
                // The tag loses its closing bracket while its partner stays: "A <i>word</i> here."
                // comes back as "FR A <i word</i> here.", and the row expects neither piece in the
                // output.
                text = std::regex_replace(text, std::regex("<i>"), "<i ");
                break;
            case Server::keeps:
                break;
            case Server::mangles:
                // "</b>" is left alone, so the bold pair comes back in two cases: "<b>mean</b>"
                // becomes "<B>mean</b>". The patterns match lower-case tags only.
                text = std::regex_replace(text, std::regex("<i>"), "< i >");
                text = std::regex_replace(text, std::regex("</i>"), "</ i>");
                text = std::regex_replace(text, std::regex("<b>"), "<B>");
                break;
            case Server::drops:
                // Matches only lower-case tags without attributes; a "<font color=...>" or an
                // "<I>" would pass through.
                text = std::regex_replace(text, std::regex("</?[a-z]+>"), "");
                break;
            case Server::moves: {
                // For "I <i>really</i> mean it" the answer is "</i>FR I <i>really mean it": as
                // many closing tags as opening ones, but in the wrong order, so counting tags is
                // not enough to find the damage.
                std::string closing;
                for (const std::string tag : {"</i>", "</b>"})
                    for (std::size_t at; (at = text.find(tag)) != std::string::npos;) {
                        // The erase is what ends the loop, as each search starts again from the
                        // beginning of the text. All "</i>" are collected before any "</b>",
                        // whatever their order in the text.
                        text.erase(at, tag.size());
                        closing += tag;
                    }
                text = closing + text;
                break;
            }
        }
        answer(response, text);
    };
}

// One case of the table: what the program is started with, how the server behaves, and the cue
// texts before and after. The name only labels failures; the files are named after the row's
// position.
struct Row {
    std::string name;
    std::vector<std::string> options;
    Server server;
    std::vector<std::string> cues;  // texts, 1.1 s apart
    std::vector<std::string> expected;
    std::vector<std::string> sent;  // what the server is asked, in any order; not checked when empty
};

// These lists are copied into kRows when it is initialised, so they must stay defined above it, in
// this same file.
const std::vector<std::string> kPlain = {"--keep_formatting"};
const std::vector<std::string> kSentences = {"--keep_formatting", "--sentences"};
const std::vector<std::string> kLength = {"--keep_formatting", "--max_line_length", "20"};
const std::vector<std::string> kBoth = {"--keep_formatting", "--sentences", "--max_line_length", "20"};

// Rows with equal options stand together, as each change of options restarts the program. Line
// lengths count visible text only: "FR Ten chars here" is 17 characters and stays whole under a
// limit of 20, though its tags make it longer. "FR The quick brown fox jumps over the dog" needs
// three lines: ending the first after "brown" (18) leaves 22 characters for the second.
const std::vector<Row> kRows = {
    {"italic_cue", kPlain, Server::keeps, {"<i>Hello\nthere</i>"}, {"<i>FR Hello there</i>"}, {"Hello there"}},
    {"nested_any_case_and_font",
     kPlain,
     Server::keeps,
     {"<B><u><font color=\"#FF0000\" size=\"3\">Hey</font></u></B>", "<I>Sung</I>"},
     {"<B><u><font color=\"#FF0000\" size=\"3\">FR Hey</font></u></B>", "<I>FR Sung</I>"},
     {"Hey", "Sung"}},
    {"position_block", kPlain, Server::keeps, {"{\\an8}<i>Up there</i>"}, {"{\\an8}<i>FR Up there</i>"}, {"Up there"}},
    {"two_speakers_hyphen",
     kPlain,
     Server::keeps,
     {"- What?\n- I'm sorry."},
     {"- FR What?\n- FR I'm sorry."},
     {"What?", "I'm sorry."}},
    {"three_speakers_en_dash",
     kPlain,
     Server::keeps,
     {"– One.\n– Two.\n– Three."},
     {"– FR One.\n– FR Two.\n– FR Three."},
     {"One.", "Two.", "Three."}},
    {"speakers_beginning_with_numbers",
     kPlain,
     Server::keeps,
     {"- 50% off!\n- 50% off!", "[door slams]\n- 2 of them."},
     {"- FR 50% off!\n- FR 50% off!", "FR [door slams]\n- FR 2 of them."},
     {"50% off!", "[door slams]", "2 of them."}},
    {"speakers_em_dash_italic", kPlain, Server::keeps, {"<i>—Yes?\n—No.</i>"}, {"<i>—FR Yes?\n—FR No.</i>"}, {}},
    {"speaker_lines_each_wrapped",
     kPlain,
     Server::keeps,
     {"<i>- Where?</i>\n- <b>Here.</b>"},
     {"<i>- FR Where?</i>\n- <b>FR Here.</b>"},
     {}},
    {"inner_balanced", kPlain, Server::keeps, {"I <i>really</i> mean it"}, {"FR I <i>really</i> mean it"}, {}},
    {"inner_unbalanced", kPlain, Server::keeps, {"I <i>really mean it"}, {"FR I really mean it"}, {}},
    {"mangled_in_the_source",
     kPlain,
     Server::keeps,
     {"<i> In the late\npart </ i>"},
     {"<i> FR In the late part </i>"},
     {"In the late part"}},
    {"server_mangles",
     kPlain,
     Server::mangles,
     {"I <i>really</i> <b>mean</b> it", "<i>Sung</i>"},
     {"FR I <i>really</i> <b>mean</b> it", "<i>FR Sung</i>"},
     {}},
    {"server_drops",
     kPlain,
     Server::drops,
     {"I <i>really</i> mean it", "<i>Sung</i>"},
     {"FR I really mean it", "<i>FR Sung</i>"},
     {}},
    {"server_moves",
     kPlain,
     Server::moves,
     {"I <i>really</i> mean it", "- <i>Sung</i>\n- No."},
     {"FR I really mean it", "- <i>FR Sung</i>\n- FR No."},
     {}},
    {"server_breaks",
     kPlain,
     Server::breaks,
     {"A <i>word</i> here.", "<i>Sung</i> <i>and</i>"},
     {"FR A word here.", "FR Sung and"},
     {}},
    {"server_adds_dashes_and_breaks",
     kPlain,
     Server::speaks,
     {"- What now?\n– <i>No.</i>", "Alone here."},
     {"- FR What now?\n– <i>FR No.</i>", "- FR\nAlone here."},
     {"What now?", "No.", "Alone here."}},
    {"markup_alone_never_sent",
     kPlain,
     Server::keeps,
     {"{\\an8}", "<i></i>", "<i> </i>", "Yes.", "<i>", "- <i></i>\n- Ok.", "-", "♪ ♪"},
     {"{\\an8}", "<i></i>", "<i> </i>", "FR Yes.", "", "- \n- FR Ok.", "-", "♪ ♪"},
     {"Yes.", "Ok."}},
    {"each_text_once",
     kPlain,
     Server::keeps,
     {"- Yes.\n- No.", "<i>Yes.</i>", "{\\an8}No."},
     {"- FR Yes.\n- FR No.", "<i>FR Yes.</i>", "{\\an8}FR No."},
     {"Yes.", "No."}},
    {"sentences_stop_at_speakers",
     kSentences,
     Server::keeps,
     {"- Where?\n- I think that", "we should go.\n- Yes."},
     {"- FR Where?\n- FR I think that", "we should go.\n- FR Yes."},
     {"Where?", "I think that we should go.", "Yes."}},
    {"sentences_keep_each_cues_wrappers",
     kSentences,
     Server::keeps,
     {"<i>When I was</i>", "<i>young.</i>", "Not sung."},
     {"<i>FR When I was</i>", "<i>young.</i>", "FR Not sung."},
     {"When I was young.", "Not sung."}},
    {"sentences_inner_tag_over_two_cues",
     kSentences,
     Server::keeps,
     {"I <b>really think", "that</b> we go."},
     {"FR I <b>really think</b>", "<b>that</b> we go."},
     {"I <b>really think that</b> we go."}},
    {"sentences_server_mangles",
     kSentences,
     Server::mangles,
     {"I <i>really think", "that</i> we go."},
     {"FR I <i>really think</i>", "<i>that</i> we go."},
     {"I <i>really think that</i> we go."}},
    {"length_server_moves",
     kLength,
     Server::moves,
     {"I <b>really</b> mean it, you know that"},
     {"FR I really mean\nit, you know that"},
     {}},
    {"length_without_tags",
     kLength,
     Server::keeps,
     {"<i>- Where are you going?\n- Home.</i>", "{\\an8}<b>Ten chars</b> <i>here</i>"},
     {"<i>- FR Where\nare you going?\n- FR Home.</i>", "{\\an8}FR <b>Ten chars</b> <i>here</i>"},
     {}},
    {"length_wrappers_per_line",
     kLength,
     Server::keeps,
     {"<i>The quick brown fox</i>\n<i>jumps over the dog</i>"},
     {"<i>FR The quick</i>\n<i>brown fox jumps</i>\n<i>over the dog</i>"},
     {"The quick brown fox jumps over the dog"}},
    {"both_options",
     kBoth,
     Server::keeps,
     {"<i>- Did you hear\nthat one</i>", "<i>that they sang last night?</i>"},
     {"<i>- FR Did you\nhear that</i>", "<i>one that they\nsang last night?</i>"},
     {"Did you hear that one that they sang last night?"}},
};

// Cue 0 runs from 1,000 to 2,100 and cue 1 from 3,000 to 4,100, so cues never overlap. Seconds do
// not carry into minutes: index 28 ends at 58,100, but index 29 would print second 60, so a file
// can hold 29 cues at most.
std::string timing(std::size_t i) {
    char text[64];
    std::snprintf(text, sizeof text, "00:00:%02zu,000 --> 00:00:%02zu,100", 2 * i + 1, 2 * i + 2);
    return text;
}

// Builds both the input and the expected output, so comparing whole files also checks that
// numbers, timings and the count of cues are unchanged.
std::string srt(const std::vector<std::string>& texts) {
    std::string file;
    for (std::size_t i = 0; i < texts.size(); ++i) file += cue(static_cast<int>(i + 1), timing(i), texts[i]);
    return file;
}

// A multiset ignores order but keeps duplicates: a text sent twice where the row lists it once
// makes the comparison fail.
std::multiset<std::string> as_set(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

// Runs many rows in one test, over one server and one pair of folders, which is why translate()
// must separate each row's requests from the earlier ones.
class KeepFormatting : public Inbox {
protected:
    // Translates the row's cues with its options (the program started again when they change);
    // returns the output and fills `asked` with what the server was asked.
    std::string translate(const Row& row, const std::string& name, std::vector<std::string>& asked) {
        // extra_args doubles as the record of what the running program was started with, so it
        // must change only together with a restart.
        if (!program || extra_args != row.options) {
            if (program) {
                // The old program is asked to stop and waited for before the next starts, so that
                // two of them do not compete for the same inbox.
                program->interrupt();
                program->wait_exit(kPatience);
            }
            extra_args = row.options;
            start();
        }
        // The responder must be in place before the file is written, because the program may pick
        // the file up at once.
        server.respond_with(server_that(row.server));
        // The server's list of requests grows over all rows; its size before the file is written
        // marks where this row's requests begin.
        const std::size_t before = server.requests().size();
        write_file(in(name + ".srt"), srt(row.cues));
        // An ASSERT cannot be used in a function that returns a value, so a failure here is
        // recorded and the row goes on.
        EXPECT_TRUE(translated(in(name + ".srt"))) << program->out() << program->err();
        const auto requests = server.requests();
        for (std::size_t i = before; i < requests.size(); ++i)
            asked.push_back(nlohmann::json::parse(requests[i].body).at("q"));
        return read_file(output(name + "-fr.srt"));
    }
};

TEST_F(KeepFormatting, TableOfCases) {
    // The row number gives each case its own file name, since input and output folders are shared
    // by the whole table.
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        const Row& row = kRows[r];
        SCOPED_TRACE(row.name);
        std::vector<std::string> asked;
        const std::string output = translate(row, "case" + std::to_string(r), asked);
        EXPECT_EQ(output, srt(row.expected));
        // Repairing tags must be silent: a warning fails the row even when the output is right.
        EXPECT_EQ(program->err(), "");
        if (!row.sent.empty()) {
            EXPECT_EQ(as_set(asked), as_set(row.sent));
        }
        // Never a block goes to the server, nor a tag that wrapped a whole cue or line.
        for (const std::string& q : asked) EXPECT_EQ(q.find("{\\"), std::string::npos) << q;
        // The output is parsed again so that balance is checked cue by cue; over the whole file, a
        // tag opened in one cue and closed in the next would go unnoticed.
        for (const auto& c : subtitles::parse_srt_text(output, {.line_breaks = true}).subtitles)
            EXPECT_TRUE(markup::tags_balanced(c.text)) << c.text;
    }
}

// Makes three texts with the option, as the first cue holds two speakers, but only two without it,
// one per cue.
const std::vector<std::string> kFormatted = {"{\\an8}<i>- What?\n- I'm sorry.</i>", "I <b>really</b> mean it"};

// Each language gets the formatting back, from the same requests.
TEST_F(KeepFormatting, EachTargetLanguage) {
    extra_args = {"--keep_formatting", "--target_lang", "fr,de"};
    start();
    write_file(in("film.srt"), srt(kFormatted));
    ASSERT_TRUE(translated(in("film.srt"))) << program->out() << program->err();
    // One expected text serves both languages, as the fake server puts the same "FR " prefix
    // whatever the target.
    const std::string expected = srt({"{\\an8}<i>- FR What?\n- FR I'm sorry.</i>", "FR I <b>really</b> mean it"});
    EXPECT_EQ(read_file(output("film-fr.srt")), expected);
    EXPECT_EQ(read_file(output("film-de.srt")), expected);
    EXPECT_EQ(server.requests().size(), 6u);  // three texts, two languages
}

// Without the option, the same file gives what it always gave: lines joined, tags removed.
TEST_F(KeepFormatting, NothingChangesWithoutTheOption) {
    start();
    write_file(in("film.srt"), srt(kFormatted));
    ASSERT_TRUE(translated(in("film.srt"))) << program->out() << program->err();
    // The prefix lands before the position block, which shows that the block went to the server as
    // part of the text.
    EXPECT_EQ(read_file(output("film-fr.srt")), srt({"FR {\\an8}- What? - I'm sorry.", "FR I really mean it"}));
    // An ASSERT, because the next line reads the first request and must not run on an empty list.
    ASSERT_EQ(server.requests().size(), 2u);
    // The italic tags are still in the request, so without the option they are removed after the
    // answer, not before sending.
    EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body).at("q"), "{\\an8}<i>- What? - I'm sorry.</i>");
}

}  // namespace
}  // namespace e2e
