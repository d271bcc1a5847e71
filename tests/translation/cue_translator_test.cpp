#include "translation/cue_translator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "layout/text_limit.hpp"
#include "tests/support/files.hpp"
#include "translation/translator.hpp"

namespace translation {
namespace {

using platform::HttpError;
using platform::HttpResponse;
using namespace std::chrono_literals;

HttpResponse answer(long status, std::string body, std::optional<std::chrono::seconds> retry_after = {}) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.retry_after = retry_after;
    return response;
}

// Plays a script of outcomes, shared by all the clients that the translator makes.
struct Script {
    // Guards steps and calls; the two in-flight figures are atomics because they change outside
    // the lock.
    std::mutex mutex;
    std::deque<std::function<HttpResponse(const std::string& q)>> steps;  // then: "T:" + q
    int calls = 0;
    int clients = 0;
    std::atomic<int> in_flight{0};
    std::atomic<int> most_in_flight{0};
    std::chrono::milliseconds answer_time{0};
};

class ScriptedClient : public platform::HttpClient {
public:
    explicit ScriptedClient(Script& script) : script_(script) { ++script_.clients; }
    HttpResponse post_json(const std::string&, const std::string& body) override {
        const nlohmann::json parsed = nlohmann::json::parse(body).at("q");
        const std::string q = parsed.is_string() ? parsed.get<std::string>() : parsed.dump();
        const int now = ++script_.in_flight;
        for (int seen = script_.most_in_flight;
             now > seen && !script_.most_in_flight.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(script_.answer_time);
        std::function<HttpResponse(const std::string&)> step;
        {
            std::lock_guard lock(script_.mutex);
            ++script_.calls;
            if (!script_.steps.empty()) {
                step = script_.steps.front();
                script_.steps.pop_front();
            }
        }
        --script_.in_flight;
        if (step) return step(q);
        return answer(200, nlohmann::json{{"translatedText", "T:" + q}}.dump());
    }

private:
    Script& script_;
};

std::function<HttpResponse(const std::string&)> status(long code,
                                                       std::optional<std::chrono::seconds> retry_after = {}) {
    // The body has no translatedText, so status(200) plays a successful reply that carries no
    // translation.
    return [=](const std::string&) { return answer(code, R"({"error":"busy"})", retry_after); };
}
std::function<HttpResponse(const std::string&)> transport(bool transient) {
    return [=](const std::string&) -> HttpResponse { throw HttpError("coupure", transient); };
}

std::vector<subtitles::Subtitle> cues(int count) {
    std::vector<subtitles::Subtitle> list;
    for (int i = 1; i <= count; ++i) {
        // The texts "c1", "c2" and so on are all different, so no cue can share another's request
        // and calls can be compared with the number of cues.
        std::string text = "c";
        text += std::to_string(i);
        list.push_back({std::to_string(i), "t", text});
    }
    return list;
}

// A translator whose every client is a `Client` of `peer`.
template <typename Client, typename Peer>
CueTranslator translator_over(Peer& peer, ExchangeOptions options) {
    return CueTranslator(std::move(options),
                         [&peer](const platform::HttpTimeouts&) { return std::make_unique<Client>(peer); });
}

// Options whose retries wait little.
ExchangeOptions quick(int retries, int parallel, int batch) {
    ExchangeOptions options;
    options.retries = retries;
    options.parallel_requests = parallel;
    options.batch_size = batch;
    options.first_retry_delay = 1ms;
    options.max_retry_delay = 50ms;
    return options;
}

class Translator : public testing::Test {
protected:
    CueTranslator make(int retries, int parallel = 1, int batch = 1) {
        return translator_over<ScriptedClient>(script, quick(retries, parallel, batch));
    }
    Script script;
};

TEST_F(Translator, RetriesTransientFailuresOnly) {
    struct Case {
        std::string name;
        int retries;
        std::vector<std::function<HttpResponse(const std::string&)>> steps;
        bool succeeds;
        int calls;  // for a file of one cue
    };
    // The calls are the first try plus the retries used. "503 then fine" allows 2 retries and
    // scripts 2 failures, so the third call finds the script empty and gets the default answer: 3
    // calls.
    const std::vector<Case> cases = {
        {"no retries by default", 0, {status(503)}, false, 1},
        {"503 then fine", 2, {status(503), status(502)}, true, 3},
        {"429 then fine", 1, {status(429)}, true, 2},
        {"connection lost then fine", 1, {transport(true)}, true, 2},
        {"tries run out", 2, {status(503), status(503), status(503)}, false, 3},
        {"400 is final", 3, {status(400)}, false, 1},
        {"bad certificate is final", 3, {transport(false)}, false, 1},
        {"200 without translation is final", 3, {status(200)}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces whatever the previous case left unplayed, since the fixture's script is shared
        // by the whole loop.
        script.steps.assign(c.steps.begin(), c.steps.end());
        script.calls = 0;
        CueTranslator translator = make(c.retries);
        auto list = cues(1);
        if (c.succeeds) {
            translator.translate(list, {"u", "en", {}, {}}, "fr");
            EXPECT_EQ(list[0].text, "T:c1");
        } else {
            EXPECT_THROW(translator.translate(list, {"u", "en", {}, {}}, "fr"), std::runtime_error);
            EXPECT_EQ(list[0].text, "c1");
        }
        EXPECT_EQ(script.calls, c.calls);
    }
}

TEST_F(Translator, HonoursRetryAfterWithinTheCap) {
    script.steps = {status(429, 10s)};  // capped at 50 ms here
    CueTranslator translator = make(1);
    auto list = cues(1);
    const auto before = std::chrono::steady_clock::now();
    translator.translate(list, {"u", "en", {}, {}}, "fr");
    const auto waited = std::chrono::steady_clock::now() - before;
    // A wait of at least 50 ms shows that the header was used, as the ordinary first delay is 1
    // ms; the loose upper bound shows that the 10 s were cut.
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(Translator, ParallelRequestsPutAnswersBackOnTheirCues) {
    // Long enough for the four workers to have requests open at the same moment, which the exact
    // maximum below needs.
    script.answer_time = 5ms;
    CueTranslator translator = make(0, 4);
    auto list = cues(40);
    translator.translate(list, {"u", "en", {}, {}}, "fr");
    for (int i = 0; i < 40; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)].text, "T:c" + std::to_string(i + 1));
    EXPECT_EQ(script.calls, 40);
    EXPECT_EQ(script.most_in_flight, 4);
    EXPECT_EQ(script.clients, 4);

    // The clients, and so their connections, serve the next file too.
    auto again = cues(8);
    translator.translate(again, {"u", "en", {}, {}}, "fr");
    EXPECT_EQ(script.clients, 4);
}

TEST_F(Translator, FirstFailureEndsParallelWork) {
    script.answer_time = 2ms;
    for (int i = 0; i < 3; ++i)
        script.steps.push_back([](const std::string& q) {
            return answer(200, nlohmann::json{{"translatedText", "T:" + q}}.dump());
        });
    script.steps.push_back(status(400));
    CueTranslator translator = make(0, 4);
    auto list = cues(200);
    try {
        translator.translate(list, {"u", "en", {}, {}}, "fr");
        ADD_FAILURE() << "no failure";
    } catch (const CueError& e) {
        EXPECT_TRUE(std::regex_search(e.what(), std::regex(R"(\(n° [1-9][0-9]* sur 200\))"))) << e.what();
        EXPECT_NE(std::string(e.what()).find("HTTP 400"), std::string::npos) << e.what();
        EXPECT_THROW(e.rethrow_nested(), server::TranslationError);  // the exchange's own failure, kept
    }
    EXPECT_LT(script.calls, 20);  // no new request once a failure is known
}

std::vector<subtitles::Subtitle> with_texts(const std::vector<std::string>& texts) {
    std::vector<subtitles::Subtitle> list;
    // The index fills a single digit of the seconds, so the timings are well formed for up to ten
    // texts: the last would run from 00:00:09,000 to 00:00:09,900.
    for (std::size_t i = 0; i < texts.size(); ++i)
        list.push_back({std::to_string(i + 1),
                        "00:00:0" + std::to_string(i) + ",000 --> 00:00:0" + std::to_string(i) + ",900", texts[i]});
    return list;
}

// Translates `list` along a plan of its own; with OnFailure::spent, each answer goes into its cues as it comes.
CueTranslator::Texts translate_spending(CueTranslator& translator, std::vector<subtitles::Subtitle>& list,
                                        const server::ServiceSettings& service, CueTranslator::OnFailure on_failure,
                                        const CueTranslator::Progress& progress = {}) {
    RequestPlan plan = translator.plan_for(list, service);
    return translator.translate_along(plan, list, service, "fr", progress, nullptr, on_failure);
}

const std::vector<CueTranslator::OnFailure> kOnFailure = {CueTranslator::OnFailure::unchanged,
                                                          CueTranslator::OnFailure::spent};

// Each distinct text goes once, one cue or a group alike, whatever the number of workers,
// and every cue gets the translation that it would have had alone, whether the answers wait
// for each other or go into their cues as they come.
TEST_F(Translator, SendsEachTextOnce) {
    const std::vector<std::string> texts = {"Yeah.", "What?", "Yeah.",   "I think", "so.",
                                            "Yeah.", "What?", "I think", "so.",     "I think"};
    struct Case {
        layout::TextLayout layout;
        int parallel;
        int requests;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> alone = {"T:Yeah.", "T:What?", "T:Yeah.",   "T:I think", "T:so.",
                                            "T:Yeah.", "T:What?", "T:I think", "T:so.",     "T:I think"};
    // "T:I think so." shared over "I think" and "so.": "T:I" weighs less than "think".
    const std::vector<std::string> grouped = {"T:Yeah.", "T:What?", "T:Yeah.",   "T:I think", "so.",
                                              "T:Yeah.", "T:What?", "T:I think", "so.",       "T:I think"};
    const std::vector<Case> cases = {
        {{}, 1, 4, alone}, {{}, 4, 4, alone}, {{true, 0}, 1, 4, grouped}, {{true, 0}, 4, 4, grouped}};
    for (const CueTranslator::OnFailure on_failure : kOnFailure) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.parallel) + (c.layout.sentences ? " with sentences" : "") +
                         (on_failure == CueTranslator::OnFailure::spent ? ", spent" : ""));
            script.calls = 0;
            CueTranslator translator = make(0, c.parallel);
            auto list = with_texts(texts);
            std::mutex progress_mutex;
            std::vector<std::size_t> progress;
            translate_spending(translator, list, {"u", "en", c.layout, {}}, on_failure,
                               [&](std::size_t done, std::size_t total, std::size_t) {
                                   std::lock_guard lock(progress_mutex);
                                   EXPECT_EQ(total, texts.size());
                                   progress.push_back(done);
                               });
            EXPECT_EQ(script.calls, c.requests);
            for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(list[i].text, c.expected[i]) << i;
            ASSERT_EQ(progress.size(), static_cast<std::size_t>(c.requests));
            EXPECT_EQ(*std::max_element(progress.begin(), progress.end()), texts.size());
        }
    }
}

TEST_F(Translator, AFailedGroupIsNamedAndNoCueChanges) {
    script.steps = {[](const std::string& q) {
                        return answer(200, nlohmann::json{{"translatedText", "T:" + q}}.dump());
                    },
                    status(400)};
    CueTranslator translator = make(0);
    auto list = with_texts({"Yes.", "I think", "so."});
    const auto before = list;
    try {
        translator.translate(list, {"u", "en", {true, 0}, {}}, "fr");
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("sous-titres 2 à 3, envoyés ensemble (n° 2 à 3 sur 3)"), std::string::npos)
            << e.what();
    }
    // Even the first cue, whose answer had arrived, keeps its source text.
    EXPECT_EQ(list, before);
}

TEST_F(Translator, LaysOutLongLines) {
    for (const CueTranslator::OnFailure on_failure : kOnFailure) {
        CueTranslator translator = make(0);
        auto list = with_texts({"The quick brown fox jumps over the lazy dog", "short", "  "});
        translate_spending(translator, list, {"u", "en", {false, 25}, {}}, on_failure);
        EXPECT_EQ(list[0].text, "T:The quick brown fox\njumps over the lazy dog");
        EXPECT_EQ(list[1].text, "T:short");
        EXPECT_EQ(list[2].text, "  ");  // nothing to translate: never sent, and kept
    }
}

// Refuses as LibreTranslate does: a text over its character limit, a list over its batch
// limit, an empty text; answers a list with a list. Its translation upper-cases ASCII.
struct StrictServer {
    std::size_t char_limit = 0;   // 0: none
    std::size_t batch_limit = 0;  // 0: none
    std::string lie;              // an error to answer every request with, when not empty
    bool bracket = false;         // each translation between [ ], so that its pieces show
    std::mutex mutex;
    int requests = 0;
    int refused = 0;
    std::size_t most_items = 0;
    std::vector<std::string> texts;  // every text translated

    static std::string upper(std::string text) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    static HttpResponse refusal(std::size_t n, std::size_t limit) {
        return answer(400, nlohmann::json{{"error", "Invalid request: request (" + std::to_string(n) +
                                                        ") exceeds text limit (" + std::to_string(limit) + ")"}}
                               .dump());
    }
    HttpResponse post(const std::string& body) {
        const nlohmann::json q = nlohmann::json::parse(body).at("q");
        std::lock_guard lock(mutex);
        ++requests;
        if (!lie.empty()) {
            ++refused;
            return answer(400, nlohmann::json{{"error", lie}}.dump());
        }
        const std::vector<std::string> items =
            q.is_array() ? q.get<std::vector<std::string>>() : std::vector<std::string>{q.get<std::string>()};
        if (items.empty() || (items.size() == 1 && items[0].empty())) {
            ++refused;
            return answer(400, R"({"error":"Invalid request: missing q parameter"})");
        }
        if (q.is_array() && batch_limit != 0 && items.size() > batch_limit) {
            ++refused;
            return refusal(items.size(), batch_limit);
        }
        for (const std::string& item : items)
            if (char_limit != 0 && layout::text_length(item) > char_limit) {
                ++refused;
                return refusal(layout::text_length(item), char_limit);
            }
        most_items = std::max(most_items, items.size());
        nlohmann::json out = nlohmann::json::array();
        for (const std::string& item : items) {
            texts.push_back(item);
            out.push_back(bracket ? "[" + upper(item) + "]" : upper(item));
        }
        return answer(200, nlohmann::json{{"translatedText", q.is_array() ? out : out[0]}}.dump());
    }
};

// A client of a server played in the test: its post(body) answers.
template <typename Server>
class ClientOf : public platform::HttpClient {
public:
    explicit ClientOf(Server& server) : server_(server) {}
    HttpResponse post_json(const std::string&, const std::string& body) override { return server_.post(body); }

private:
    Server& server_;
};

class Limits : public testing::Test {
protected:
    CueTranslator make(int batch, int parallel = 1, std::string memory = {}) {
        ExchangeOptions options;
        options.batch_size = batch;
        options.parallel_requests = parallel;
        options.memory_file = std::move(memory);
        return translator_over<ClientOf<StrictServer>>(server, options);
    }
    StrictServer server;
};

// Cues that a strict server would refuse: empty, blank, tags alone; long ones; many.
std::vector<std::string> film_texts() {
    std::vector<std::string> texts;
    for (int i = 0; i < 60; ++i) {
        switch (i % 6) {
            case 0:
                texts.push_back("");
                break;
            case 1:
                texts.push_back("   ");
                break;
            case 2:
                texts.push_back("<i></i>");
                break;
            case 3:
                texts.push_back("Cue " + std::to_string(i) + " is short.");
                break;
            case 4:
                texts.push_back("This is cue " + std::to_string(i) +
                                ", a long one. It holds two sentences, and the second is longer\nthan the first");
                break;
            default:
                texts.push_back("and it goes on " + std::to_string(i));
                break;
        }
    }
    return texts;
}

TEST_F(Limits, EveryCueIsTranslatedWhateverTheServerLimits) {
    struct Case {
        std::string name;
        layout::TextLayout layout;
        int batch;
        int parallel;
        std::size_t char_limit;   // the server's
        std::size_t shown_limit;  // what it told at start (0: nothing)
        std::size_t batch_limit;  // the server's
        int most_refused;
    };
    const std::vector<Case> cases = {
        {"no limit", {}, 1, 1, 0, 0, 0, 0},
        {"limit shown", {}, 1, 1, 40, 40, 0, 0},
        {"limit learned", {}, 1, 1, 40, 0, 0, 1},
        {"limit learned, 4 in flight", {}, 1, 4, 40, 0, 0, 1},
        {"batches", {}, 8, 1, 0, 0, 0, 0},
        {"batches over the batch limit", {}, 16, 1, 0, 0, 5, 1},
        {"batches, both limits, 4 in flight", {}, 16, 4, 30, 0, 4, 2},
        {"sentences, limit shown", {true, 0}, 8, 2, 40, 40, 0, 0},
        {"sentences, limit learned", {true, 0}, 1, 1, 40, 0, 0, 1},
        {"keep formatting, batches, limit learned", {false, 0, true}, 8, 1, 40, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.char_limit = c.char_limit;
        server.batch_limit = c.batch_limit;
        server.refused = 0;
        server.most_items = 0;
        server.texts.clear();
        CueTranslator translator = make(c.batch, c.parallel);
        const std::vector<std::string> film = film_texts();
        auto list = with_texts(film);
        layout::TextLayout layout = c.layout;
        layout.text_limit = c.shown_limit;
        translator.translate(list, {"u", "en", layout, {}}, "fr");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string& source = film[i];
            if (i % 6 < 3) {
                if (!c.layout.keep_formatting) {
                    EXPECT_EQ(list[i].text, source) << i;  // as it was, unsent
                }
            } else if (!c.layout.sentences) {
                std::string expected = StrictServer::upper(source);
                // The formatting keeps no line break within a speaker's words.
                if (c.layout.keep_formatting) std::replace(expected.begin(), expected.end(), '\n', ' ');
                EXPECT_EQ(list[i].text, expected) << i;
            }
        }
        EXPECT_LE(server.refused, c.most_refused);
        if (c.batch_limit != 0) {
            EXPECT_LE(server.most_items, std::max<std::size_t>(c.batch_limit, 1));
        }
        if (c.batch_limit == 0 && c.char_limit == 0) {
            EXPECT_EQ(server.most_items, static_cast<std::size_t>(c.batch));
        }
        for (const std::string& text : server.texts) {
            EXPECT_FALSE(text.empty());
            if (c.char_limit != 0) {
                EXPECT_LE(layout::text_length(text), c.char_limit) << text;
            }
        }
        const std::vector<std::string> warnings = translator.take_warnings();
        if (c.char_limit != 0 && c.shown_limit == 0) {
            ASSERT_FALSE(warnings.empty());
            EXPECT_NE(warnings.back().find("plus de " + std::to_string(c.char_limit) + " caractères"),
                      std::string::npos)
                << warnings.back();
        }
        if (c.batch_limit != 0) {
            EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
                return w.find("textes dans une requête") != std::string::npos;
            }));
        }
    }
}

TEST_F(Limits, AWordOverTheLimitIsCutAndJoinedWithoutSpaces) {
    server.char_limit = 8;
    CueTranslator translator = make(1);
    auto list = with_texts({"Fine.", "Supercalifragilistic!"});
    translator.translate(list, {"u", "en", {}, {}}, "fr");
    EXPECT_EQ(list[1].text, "SUPERCALIFRAGILISTIC!");
    EXPECT_EQ(server.refused, 1);
}

// A refusal that does not name the length of a text sent, or no lower limit, stands: the file fails,
// and nothing is cut to what the server claims.
TEST_F(Limits, ARefusalThatDoesNotAddUpStands) {
    for (const std::string lie : {"Invalid request: request (5) exceeds text limit (1)",
                                  "Invalid request: request (33) exceeds text limit (500)"}) {
        SCOPED_TRACE(lie);
        server.lie = lie;
        server.requests = 0;
        CueTranslator translator = make(1);
        auto list = with_texts({"This cue is thirty-three long ok."});
        EXPECT_THROW(translator.translate(list, {"u", "en", {}, {}}, "fr"), CueError);
        EXPECT_EQ(server.requests, 1);
        EXPECT_TRUE(translator.take_warnings().empty());
    }
}

TEST_F(Limits, AListRefusedGoesDownToTheNumberTheServerNamed) {
    server.batch_limit = 100;
    CueTranslator translator = make(128);
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) texts.push_back("cue " + std::to_string(i));
    auto list = with_texts(texts);
    translator.translate(list, {"u", "en", {}, {}}, "fr");
    EXPECT_EQ(translator.batch_size(), 100u);
    EXPECT_EQ(server.most_items, 100u);
    EXPECT_EQ(server.refused, 1);
}

// A limit learned while sentences are grouped makes the plan again: no word moves to another cue.
TEST_F(Limits, SentencesAreGroupedAgainWithinALimitLearned) {
    server.char_limit = 20;
    server.bracket = true;
    CueTranslator translator = make(4);
    const std::vector<std::string> texts = {"and so we go on", "with the long story", "that never ends."};
    auto list = with_texts(texts);
    translator.translate(list, {"u", "en", {true, 0}, {}}, "fr");
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(list[i].text, "[" + StrictServer::upper(texts[i]) + "]");
    EXPECT_EQ(server.refused, 1);
}

// A limit learned in one file is forgotten at the next: a server that refused once
// what it takes later does not cut every file of the run.
TEST_F(Limits, ALimitLearnedLastsAFile) {
    server.char_limit = 10;
    CueTranslator translator = make(1);
    const server::ServiceSettings service{"u", "en", {}, {}};
    auto first = with_texts({"Hello there, my friend."});
    translator.translate(first, service, "fr");
    EXPECT_EQ(translator.text_limit(service), 10u);
    server.char_limit = 0;
    translator.start_file();
    EXPECT_EQ(translator.text_limit(service), 0u);
    auto second = with_texts({"Hello there, my good friend."});
    translator.translate(second, service, "fr");
    EXPECT_EQ(server.texts.back(), "Hello there, my good friend.");
}

// The memory keeps a translation made of whole sentences, not one of words cut apart.
TEST_F(Limits, TheMemoryKeepsNoTranslationOfWordsCutApart) {
    const test_support::TempDir state;
    const std::string memory = state / "memory.sqlite";
    const server::ServiceSettings service{"u", "en", {}, {}};
    server.char_limit = 12;
    {
        CueTranslator translator = make(1, 1, memory);
        auto list = with_texts({"One. Two. Three.", "a single long sentence"});
        translator.translate(list, service, "fr");
    }
    server.char_limit = 0;
    server.texts.clear();
    CueTranslator translator = make(1, 1, memory);
    auto list = with_texts({"One. Two. Three.", "a single long sentence"});
    translator.translate(list, service, "fr");
    EXPECT_EQ(server.texts, std::vector<std::string>{"a single long sentence"});
    EXPECT_EQ(list[0].text, "ONE. TWO. THREE.");
}

// Without --keep_formatting the answers lose their tags: a text cut to the limit goes without them,
// so that no tag longer than the limit fails the file and no piece is a tag alone.
TEST_F(Limits, TagsThatTheAnswersLoseAreNotSentInPieces) {
    server.char_limit = 12;
    CueTranslator translator = make(1);
    auto list = with_texts({R"(<i>alpha bravo</i> delta <font color="#ff0000">echo foxtrot</font> hotel.)"});
    translator.translate(list, {"u", "en", {}, {}}, "fr");
    EXPECT_EQ(list[0].text, "ALPHA BRAVO DELTA ECHO FOXTROT HOTEL.");
    for (const std::string& text : server.texts) EXPECT_EQ(text.find('<'), std::string::npos) << text;
}

// A list refused in one file is tried again whole in the next: one wrong refusal slows no other file.
TEST_F(Limits, ABatchLimitLearnedLastsAFile) {
    server.batch_limit = 4;
    CueTranslator translator = make(16);
    auto first = with_texts({"a", "b", "c", "d", "e", "f", "g", "h"});
    translator.translate(first, {"u", "en", {}, {}}, "fr");
    EXPECT_EQ(translator.batch_size(), 4u);
    translator.start_file();
    EXPECT_EQ(translator.batch_size(), 16u);
}

// A list answered with another length is never shifted onto other cues.
TEST_F(Translator, AListOfTheWrongLengthFailsItsBatch) {
    script.steps = {[](const std::string&) { return answer(200, R"({"translatedText":["A","B"]})"); }};
    CueTranslator translator = make(0, 1, 3);
    auto list = with_texts({"one", "two", "three"});
    const auto before = list;
    EXPECT_THROW(translator.translate(list, {"u", "en", {}, {}}, "fr"), CueError);
    EXPECT_EQ(list, before);
}

// A server that fails on some lists as `failure` says, and translates the others text by text ("T:" + text).
struct FailingServer {
    std::function<bool(const std::vector<std::string>& texts)> fails;
    std::function<HttpResponse()> failure;
    std::size_t char_limit = 0;  // a longer text is refused, once `fails` let its list through; 0: none
    std::mutex mutex;
    int requests = 0;
    std::size_t most_answered = 0;  // texts in one list answered

    HttpResponse post(const std::string& body) {
        const nlohmann::json q = nlohmann::json::parse(body).at("q");
        const std::vector<std::string> texts =
            q.is_array() ? q.get<std::vector<std::string>>() : std::vector<std::string>{q.get<std::string>()};
        {
            std::lock_guard lock(mutex);
            ++requests;
            if (fails(texts)) return failure();
            for (const std::string& text : texts)
                if (char_limit != 0 && layout::text_length(text) > char_limit)
                    return StrictServer::refusal(layout::text_length(text), char_limit);
            most_answered = std::max(most_answered, texts.size());
        }
        nlohmann::json out = nlohmann::json::array();
        for (const std::string& text : texts) out.push_back("T:" + text);
        return answer(200, nlohmann::json{{"translatedText", q.is_array() ? out : out[0]}}.dump());
    }
};

constexpr const char* kInternalError =
    R"({"error":"The server encountered an internal error and was unable to complete your request. Either the )"
    R"(server is overloaded or there is an error in the application."})";

std::function<HttpResponse()> failing_with(long code) {
    return [code] { return answer(code, code == 200 ? R"({"translatedText":[]})" : kInternalError); };
}
std::function<HttpResponse()> failing_exchange(bool unreached) {
    return [unreached]() -> HttpResponse { throw HttpError("coupure", true, unreached); };
}
std::function<bool(const std::vector<std::string>&)> holding(std::string bad) {
    return [bad](const std::vector<std::string>& texts) {
        return std::find(texts.begin(), texts.end(), bad) != texts.end();
    };
}
std::function<bool(const std::vector<std::string>&)> over(std::size_t most) {
    return [most](const std::vector<std::string>& texts) { return texts.size() > most; };
}

class SplitTranslator : public testing::Test {
protected:
    CueTranslator make(int batch, int retries, int parallel = 1) {
        return translator_over<ClientOf<FailingServer>>(server, quick(retries, parallel, batch));
    }
    static void expect_translated(const std::vector<subtitles::Subtitle>& before,
                                  const std::vector<subtitles::Subtitle>& after) {
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].text, "T:" + before[i].text) << i;
    }
    FailingServer server;
};

// A batch that the server fails on whatever the tries goes again in parts: the film passes when the parts do, and
// fails naming the one text that fails alone, after few requests; the failures that parts cannot mend stand.
TEST_F(SplitTranslator, ABatchTheServerFailsOnGoesInParts) {
    constexpr int kRetries = 1;
    constexpr int kTries = kRetries + 1;
    constexpr int kLevels = 6;  // of halves, for 40 texts
    struct Case {
        std::string name;
        std::function<bool(const std::vector<std::string>&)> fails;
        std::function<HttpResponse()> failure;
        std::string error;   // "" when the film passes
        int most_requests;   // of the server
        int least_requests;  // idem
    };
    const std::vector<Case> cases = {
        {"one text fails", holding("c23"), failing_with(500),
         "sous-titre 23 (n° 23 sur 40) « c23 » : ", 2 * kTries + 2 * kLevels, kTries + kLevels},
        {"the first text fails", holding("c1"), failing_with(500), "sous-titre 1 (n° 1 sur 40) « c1 » : ", 2 * kTries,
         2 * kTries},
        {"the last text fails, broken exchanges", holding("c40"), failing_exchange(false),
         "sous-titre 40 (n° 40 sur 40) « c40 » : coupure", 2 * kTries + 2 * kLevels, kTries + kLevels},
        {"lists over 8 fail", over(8), failing_with(500), "", 40, 8},
        {"lists over 8 break", over(8), failing_exchange(false), "", 40, 8},
        {"everything fails", over(0), failing_with(503), "sous-titre 1 (n° 1 sur 40) « c1 » : ", 2 * kTries,
         2 * kTries},
        {"no connection: no parts", over(0), failing_exchange(true), "sous-titres 1 à 40, envoyés ensemble", kTries,
         kTries},
        {"rate limit: no parts", over(8), failing_with(429), "sous-titres 1 à 40, envoyés ensemble", kTries, kTries},
        {"refusal: no parts", over(8), failing_with(400), "sous-titres 1 à 40, envoyés ensemble", 1, 1},
        {"wrong reply: no parts", over(8), failing_with(200), "sous-titres 1 à 40, envoyés ensemble", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.fails = c.fails;
        server.failure = c.failure;
        server.requests = 0;
        CueTranslator translator = make(40, kRetries);
        const auto before = cues(40);
        auto list = before;
        if (c.error.empty()) {
            translator.translate(list, {"u", "en", {}, {}}, "fr");
            expect_translated(before, list);
            const std::vector<std::string> warnings = translator.take_warnings();
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("échoué sur 40 textes"), std::string::npos) << warnings[0];
            EXPECT_LE(translator.batch_size(), 8u);
            EXPECT_GE(translator.batch_size(), 4u);
        } else {
            try {
                translator.translate(list, {"u", "en", {}, {}}, "fr");
                ADD_FAILURE() << "no failure";
            } catch (const CueError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            EXPECT_EQ(list, before);
            EXPECT_TRUE(translator.take_warnings().empty());
        }
        EXPECT_LE(server.requests, c.most_requests);
        EXPECT_GE(server.requests, c.least_requests);
    }
}

// Workers split their own batches; the smaller batch learned lasts the file, and is said once in each file.
TEST_F(SplitTranslator, WorkersSplitTheirOwnBatchesAndTheLessonLastsAFile) {
    server.fails = over(8);
    server.failure = failing_with(500);
    CueTranslator translator = make(32, 2, 4);
    for (int file = 0; file < 2; ++file) {
        SCOPED_TRACE(file);
        translator.start_file();
        const auto before = cues(300);
        auto list = before;
        translator.translate(list, {"u", "en", {}, {}}, "fr");
        expect_translated(before, list);
        EXPECT_EQ(translator.take_warnings().size(), 1u);
        EXPECT_LE(translator.batch_size(), 8u);
        EXPECT_LE(server.most_answered, 8u);
    }
    translator.start_file();
    EXPECT_EQ(translator.batch_size(), 32u);
}

// Of workers splitting at once, the one text that fails alone is named, whatever the others were doing.
TEST_F(SplitTranslator, AmongWorkersTheTextThatFailsAloneIsNamed) {
    server.fails = [](const std::vector<std::string>& texts) {
        return texts.size() > 8 || std::find(texts.begin(), texts.end(), "c150") != texts.end();
    };
    server.failure = failing_with(500);
    for (int run = 0; run < 20; ++run) {
        CueTranslator translator = make(32, 1, 4);
        const auto before = cues(300);
        auto list = before;
        try {
            translator.translate(list, {"u", "en", {}, {}}, "fr");
            ADD_FAILURE() << "no failure";
        } catch (const CueError& e) {
            EXPECT_NE(std::string(e.what()).find("sous-titre 150 (n° 150 sur 300) « c150 » : "), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(list, before);
    }
}

// A part refused as over a limit teaches it, as a batch refused whole does: the texts go again within it.
TEST_F(SplitTranslator, APartRefusedTeachesItsLimit) {
    server.fails = over(8);
    server.failure = failing_with(500);
    server.char_limit = 30;
    CueTranslator translator = make(20, 0);
    std::vector<std::string> texts;
    for (int i = 1; i <= 20; ++i)
        texts.push_back(i == 14 ? "A first sentence here. And a second one." : "Text " + std::to_string(i));
    auto list = with_texts(texts);
    translator.translate(list, {"u", "en", {}, {}}, "fr");
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(list[i].text, i == 13 ? "T:A first sentence here. T:And a second one." : "T:" + texts[i]) << i;
    EXPECT_EQ(translator.text_limit({}), 30u);
    EXPECT_EQ(translator.take_warnings().size(), 2u);  // the limit, and the parts
}

// A text cut in pieces for the server's limit is named whole when one of its pieces fails alone.
TEST_F(SplitTranslator, APieceThatFailsNamesItsCue) {
    server.fails = [](const std::vector<std::string>& texts) {
        return std::any_of(texts.begin(), texts.end(),
                           [](const std::string& t) { return t.find("Bad") != std::string::npos; });
    };
    server.failure = failing_with(500);
    CueTranslator translator = make(8, 0);
    auto list = with_texts({"One.", "Two.", "Fine words here. Bad words there.", "Four."});
    const auto before = list;
    try {
        translator.translate(list, {"u", "en", {false, 0, false, 20}, {}}, "fr");
        ADD_FAILURE() << "no failure";
    } catch (const CueError& e) {
        EXPECT_NE(std::string(e.what()).find("sous-titre 3 (n° 3 sur 4) « Fine words here. Bad"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(list, before);
}

// What parts cannot mend is told of the part alone, and what a wait mends is waited for, as a batch's
// retries do: a part asked to wait (429), a server that restarts after failing on a list, a part whose reply is
// wrong, a text failing alone in a batch of one. The failure of a text alone while others passed is the text's.
TEST_F(SplitTranslator, PartsWaitAsBatchesDoAndFailuresNameTheirOwnCues) {
    struct Case {
        std::string name;
        int batch;
        // For a list: the status to fail it with (500, 429, 200 for a wrong reply), 1 for a broken exchange,
        // 2 for a server out of reach, or 0 to answer it.
        std::function<int(const std::vector<std::string>&)> status;
        std::string error;  // "" when the film passes
        bool text_at_fault = false;
    };
    std::set<std::vector<std::string>> seen;
    int down = 0;  // requests that find the server out of reach, while it restarts
    const std::vector<Case> cases = {
        {"a part asked to wait", 8,
         [&](const std::vector<std::string>& texts) {
             if (texts.size() > 4) return 500;
             return seen.insert(texts).second ? 429 : 0;
         },
         ""},
        {"a server that restarts after each long list", 16,
         [&](const std::vector<std::string>& texts) {
             if (down > 0) return --down, 2;
             if (texts.size() > 8) return down = 2, 1;
             return 0;
         },
         ""},
        {"a part's wrong reply", 8,
         [](const std::vector<std::string>& texts) {
             if (texts.size() > 4) return 500;
             return std::find(texts.begin(), texts.end(), "c3") != texts.end() ? 200 : 0;
         },
         "sous-titres 2 à 5, envoyés ensemble (n° 2 à 5 sur 20)"},
        {"a text alone in a batch of one", 1,
         [](const std::vector<std::string>& texts) { return texts[0] == "c5" ? 500 : 0; },
         "sous-titre 5 (n° 5 sur 20) « c5 » : ", true},
        {"a text among others", 8,
         [](const std::vector<std::string>& texts) {
             return std::find(texts.begin(), texts.end(), "c12") != texts.end() ? 500 : 0;
         },
         "sous-titre 12 (n° 12 sur 20) « c12 » : ", true},
        {"a server out of reach once it failed", 8,
         [&](const std::vector<std::string>&) { return down++ == 0 ? 500 : 2; },
         "sous-titre 1 (n° 1 sur 20) « c1 » : ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        down = 0;
        auto status = std::make_shared<int>(0);
        server.fails = [&c, status](const std::vector<std::string>& texts) { return (*status = c.status(texts)) != 0; };
        server.failure = [status]() -> HttpResponse {
            if (*status == 1 || *status == 2) throw HttpError("coupure", true, *status == 2);
            return answer(*status, *status == 200 ? R"({"translatedText":[]})" : kInternalError);
        };
        CueTranslator translator = make(c.batch, 3);
        const auto before = cues(20);
        auto list = before;
        if (c.error.empty()) {
            translator.translate(list, {"u", "en", {}, {}}, "fr");
            expect_translated(before, list);
            continue;
        }
        try {
            translator.translate(list, {"u", "en", {}, {}}, "fr");
            ADD_FAILURE() << "no failure";
        } catch (const CueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            EXPECT_EQ(e.text_at_fault(), c.text_at_fault);
        }
        EXPECT_EQ(list, before);
    }
}

}  // namespace
}  // namespace translation
