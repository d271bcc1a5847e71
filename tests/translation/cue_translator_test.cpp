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
    explicit ScriptedClient(Script& script) : script_(script) {}
    HttpResponse post_json(const std::string&, const std::string& body) override {
        const std::string q = nlohmann::json::parse(body).at("q");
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
    return [=](const std::string&) { return answer(code, R"({"error":"busy"})", retry_after); };
}
std::function<HttpResponse(const std::string&)> transport(bool transient) {
    return [=](const std::string&) -> HttpResponse { throw HttpError("coupure", transient); };
}

std::vector<subtitles::Subtitle> cues(int count) {
    std::vector<subtitles::Subtitle> list;
    for (int i = 1; i <= count; ++i) {
        std::string text = "c";
        text += std::to_string(i);
        list.push_back({std::to_string(i), "t", text});
    }
    return list;
}

class Translator : public testing::Test {
protected:
    CueTranslator make(int retries, int parallel = 1) {
        ExchangeOptions options;
        options.retries = retries;
        options.parallel_requests = parallel;
        options.first_retry_delay = 1ms;
        options.max_retry_delay = 50ms;
        return CueTranslator(options, [this](const platform::HttpTimeouts&) {
            ++script.clients;
            return std::make_unique<ScriptedClient>(script);
        });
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
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(Translator, ParallelRequestsPutAnswersBackOnTheirCues) {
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
        EXPECT_THROW(e.rethrow_nested(), TranslationError);  // the exchange's own failure, kept
    }
    EXPECT_LT(script.calls, 20);  // no new request once a failure is known
}

std::vector<subtitles::Subtitle> with_texts(const std::vector<std::string>& texts) {
    std::vector<subtitles::Subtitle> list;
    for (std::size_t i = 0; i < texts.size(); ++i)
        list.push_back({std::to_string(i + 1),
                        "00:00:0" + std::to_string(i) + ",000 --> 00:00:0" + std::to_string(i) + ",900", texts[i]});
    return list;
}

// Each distinct text goes once, one cue or a group alike, whatever the number of workers,
// and every cue gets the translation that it would have had alone.
TEST_F(Translator, SendsEachTextOnce) {
    const std::vector<std::string> texts = {"Yeah.", "What?", "Yeah.",   "I think", "so.",
                                            "Yeah.", "What?", "I think", "so.",     "I think"};
    struct Case {
        TextLayout layout;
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
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parallel) + (c.layout.sentences ? " with sentences" : ""));
        script.calls = 0;
        CueTranslator translator = make(0, c.parallel);
        auto list = with_texts(texts);
        std::mutex progress_mutex;
        std::vector<std::size_t> progress;
        translator.translate(list, {"u", "en", c.layout, {}}, "fr",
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
    EXPECT_EQ(list, before);
}

TEST_F(Translator, LaysOutLongLines) {
    CueTranslator translator = make(0);
    auto list = with_texts({"The quick brown fox jumps over the lazy dog", "short"});
    translator.translate(list, {"u", "en", {false, 25}, {}}, "fr");
    EXPECT_EQ(list[0].text, "T:The quick brown fox\njumps over the lazy dog");
    EXPECT_EQ(list[1].text, "T:short");
}

}  // namespace
}  // namespace translation
