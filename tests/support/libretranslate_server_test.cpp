// The LibreTranslate test server answers as LibreTranslate 1.9 does: its checks in
// their order, its texts, its limits, its keys and its other routes.
#include "tests/support/libretranslate_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

namespace {

using test_support::LibreTranslateOptions;
using test_support::LibreTranslateServer;
using KeyMode = LibreTranslateOptions::KeyMode;

constexpr const char* kJson = "application/json";
constexpr const char* kForm = "application/x-www-form-urlencoded";

// Both arguments are plain ints, batch first and length second, so a swap still compiles. -1
// leaves that limit off: limits(-1, 5) takes a list of any size but no text longer than 5 code
// points.
LibreTranslateOptions limits(int batch_limit, int char_limit) {
    LibreTranslateOptions options;
    options.batch_limit = batch_limit;
    options.char_limit = char_limit;
    return options;
}

// The server then knows a single key, cle-valide; the cases below send autre for a key it must
// refuse. The mode decides what happens to a request without a key: keys_db serves it,
// key_required answers 400.
LibreTranslateOptions keys(KeyMode mode, std::string link = "") {
    LibreTranslateOptions options;
    options.key_mode = mode;
    options.valid_keys = {"cle-valide"};
    options.get_api_key_link = std::move(link);
    return options;
}

// The lambda keeps its own copy of the answer, so it can be called long after this function has
// returned. It ignores the text and both languages: whatever differs between `answer` and the body
// received was done by the server after the model.
LibreTranslateOptions model_answering(std::string answer) {
    LibreTranslateOptions options;
    options.translate = [answer](const std::string&, const std::string&, const std::string&) { return answer; };
    return options;
}

// An aggregate filled in the order of its fields, so a field added in the middle would shift the
// values of each row of the table.
struct Case {
    const char* name;
    std::string path;  // with its query string
    std::string content_type;
    std::string body;
    int status;
    std::string answer;  // the body, less its final newline
    // Last and with a default, so that a row may leave it out and run with a server that has no
    // limits and reads no keys.
    LibreTranslateOptions options = {};
};

// Opens a new client for each call, so no connection or header carries over from one request to
// the next. The result is false when no answer came, for instance after 10 seconds without data,
// and must be tested before it is dereferenced.
httplib::Result post(const LibreTranslateServer& server, const std::string& path, const std::string& body,
                     const std::string& content_type) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(10);
    return client.Post(path, body, content_type);
}

// Kept without the final newline, as the answers in the table are; the comparison adds it.
const std::string kMissingQ = R"({"error":"Invalid request: missing q parameter"})";
const std::string kInternal =
    R"({"error":"The server encountered an internal error and was unable to complete your request. )"
    R"(Either the server is overloaded or there is an error in the application."})";

TEST(LibreTranslateServer, AnswersEachRequestAsTheRealServer) {
    // Several rows break two rules at once to pin the order of the checks. With limits(2, 1),
    // three items are over both limits and the answer names the batch (3 against 2), not the
    // length. A body with only a wrong key gets 403, not the 400 for a missing q. Lengths are code
    // points: "élève" is 7 bytes but 5 code points and passes a limit of 5, as does a second text
    // of 5 beside it, while "Ça va ?" counts 7 and is refused. A valid key in the query string of
    // a JSON request does not count as sent.
    const std::vector<Case> cases = {
        {"a text", "/translate", kJson, R"({"q":"Bonjour le monde","source":"fr","target":"es"})", 200,
         R"({"translatedText":"[es] Bonjour le monde"})"},
        {"a list, its blank items empty, its lines kept", "/translate", kJson,
         R"({"q":["Bonjour","  ","","Deux\nlignes "],"source":"fr","target":"en"})", 200,
         R"({"translatedText":["[en] Bonjour","","","[en] Deux\n[en] lignes"]})"},
        {"spaces alone, echoed whatever the source", "/translate", kJson, R"({"q":"   ","source":"xx","target":"es"})",
         200, R"({"translatedText":"   "})"},
        {"a list of blanks, echoed", "/translate", kJson, R"({"q":["","  "],"source":"fr","target":"es"})", 200,
         R"({"translatedText":["","  "]})"},
        {"auto", "/translate", kJson, R"({"q":"Salut","source":"AUTO","target":"ES"})", 200,
         R"({"detectedLanguage":{"confidence":90.0,"language":"en"},"translatedText":"[es] Salut"})"},
        {"q missing", "/translate", kJson, R"({"source":"fr","target":"es"})", 400, kMissingQ},
        {"q empty", "/translate", kJson, R"({"q":"","source":"fr","target":"es"})", 400, kMissingQ},
        {"q an empty list", "/translate", kJson, R"({"q":[],"source":"fr","target":"es"})", 400, kMissingQ},
        {"q null", "/translate", kJson, R"({"q":null,"source":"fr","target":"es"})", 400, kMissingQ},
        {"q zero", "/translate", kJson, R"({"q":0,"source":"fr","target":"es"})", 400, kMissingQ},
        {"source empty", "/translate", kJson, R"({"q":"Salut","source":"","target":"es"})", 400,
         R"({"error":"Invalid request: missing source parameter"})"},
        {"target missing", "/translate", kJson, R"({"q":"Salut","source":"fr"})", 400,
         R"({"error":"Invalid request: missing target parameter"})"},
        {"source unknown, before the target", "/translate", kJson, R"({"q":"Salut","source":"XX","target":"zz"})", 400,
         R"({"error":"xx is not supported"})"},
        {"target unknown", "/translate", kJson, R"({"q":"Salut","source":"fr","target":"ZZ"})", 400,
         R"({"error":"zz is not supported"})"},
        {"format unknown", "/translate", kJson, R"({"q":"Salut","source":"fr","target":"es","format":"md"})", 400,
         R"({"error":"md format is not supported"})"},
        {"html: each text node", "/translate", kJson,
         R"({"q":"<i>Bonjour</i> le monde","source":"fr","target":"es","format":"html"})", 200,
         R"({"translatedText":"<i>[es] Bonjour</i> [es] le monde"})"},
        {"alternatives", "/translate", kJson, R"({"q":"Salut","source":"fr","target":"es","alternatives":2})", 200,
         R"({"alternatives":[],"translatedText":"[es] Salut"})"},
        {"alternatives not a number in JSON", "/translate", kJson,
         R"({"q":"Salut","source":"fr","target":"es","alternatives":"x"})", 500, kInternal},
        {"an item that is not a string", "/translate", kJson, R"({"q":["Salut",5],"source":"fr","target":"es"})", 500,
         kInternal},
        {"JSON that is not an object", "/translate", kJson, "[1]", 400, R"({"error":"Invalid JSON format"})"},
        {"JSON that does not parse", "/translate", kJson, "{\"q\":", 400,
         R"({"error":"The browser (or proxy) sent a request that this server could not understand."})"},
        {"form: line ends made one, the last dropped", "/translate", kForm,
         "q=Salut%0D%0A%C3%A0+tous%0A&source=fr&target=es", 200, R"({"translatedText":"[es] Salut\n[es] à tous"})"},
        {"form: a repeated q is its first", "/translate", kForm, "q=un&q=deux&source=fr&target=es", 200,
         R"({"translatedText":"[es] un"})"},
        {"form: the query string", "/translate?q=Salut&source=fr&target=es", "", "", 200,
         R"({"translatedText":"[es] Salut"})"},
        {"form: alternatives not a number", "/translate", kForm, "q=Salut&source=fr&target=es&alternatives=x", 400,
         R"({"error":"Invalid request: alternatives parameter is not a number"})"},
        {"text/plain: no form", "/translate", "text/plain", "q=Salut&source=fr&target=es", 400, kMissingQ},
        {"batch at its limit", "/translate", kJson, R"({"q":["un","deux"],"source":"fr","target":"es"})", 200,
         R"({"translatedText":["[es] un","[es] deux"]})", limits(2, -1)},
        {"batch over its limit, before the length", "/translate", kJson,
         R"({"q":["un","deux","trois"],"source":"fr","target":"es"})", 400,
         R"j({"error":"Invalid request: request (3) exceeds text limit (2)"})j", limits(2, 1)},
        {"length in code points, each text apart", "/translate", kJson,
         R"({"q":["élève","salut"],"source":"fr","target":"es"})", 200,
         R"({"translatedText":["[es] élève","[es] salut"]})", limits(-1, 5)},
        {"a text over the length", "/translate", kJson, R"({"q":["salut","Ça va ?"],"source":"fr","target":"es"})", 400,
         R"j({"error":"Invalid request: request (7) exceeds text limit (5)"})j", limits(-1, 5)},
        {"the model's answer trimmed and unescaped", "/translate", kJson,
         R"({"q":"Salut","source":"fr","target":"es"})", 200, R"({"translatedText":"Hola & adiós"})",
         model_answering("\n  Hola &amp; adi&#xF3;s  ")},
        {"keys: none sent, served", "/translate", kJson, R"({"q":"Salut","source":"fr","target":"es"})", 200,
         R"({"translatedText":"[es] Salut"})", keys(KeyMode::keys_db)},
        {"keys: an unknown one", "/translate", kJson, R"({"q":"Salut","source":"fr","target":"es","api_key":"autre"})",
         403, R"({"error":"Invalid API key"})", keys(KeyMode::keys_db)},
        {"keys: before the parameters", "/translate", kJson, R"({"api_key":"autre"})", 403,
         R"({"error":"Invalid API key"})", keys(KeyMode::keys_db)},
        {"key required: none sent", "/translate", kJson, R"({"q":"Salut","source":"fr","target":"es"})", 400,
         R"({"error":"Please contact the server operator to get an API key"})", keys(KeyMode::key_required)},
        {"key required: none sent, a link", "/translate?api_key=cle-valide", kJson,
         R"({"q":"Salut","source":"fr","target":"es"})", 400,
         R"({"error":"Visit https://exemple.fr/cle to get an API key"})",
         keys(KeyMode::key_required, "https://exemple.fr/cle")},
        {"key required: a valid one in the form", "/translate", kForm, "q=Salut&source=fr&target=es&api_key=cle-valide",
         200, R"({"translatedText":"[es] Salut"})", keys(KeyMode::key_required)},
        {"key required: an unknown one", "/translate", kJson,
         R"({"q":"Salut","source":"fr","target":"es","api_key":"autre"})", 403, R"({"error":"Invalid API key"})",
         keys(KeyMode::key_required)},
    };
    // One server serves the whole table, which is what lets the count after the loop be checked
    // against the number of cases.
    LibreTranslateServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the options as a whole, so a row without options goes back to the defaults
        // instead of inheriting the limits or keys of the row before it.
        server.set_options(c.options);
        const auto result = post(server, c.path, c.body, c.content_type);
        // Stops the whole test, not just this case, since the lines below dereference the result.
        // The EXPECT checks after it let the remaining cases run.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body, c.answer + "\n");
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        // Checked for refusals as well as for translations: on this route the errors carry the
        // header too.
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), "*");
    }
    // Requests refused with 400, 403 or 500 are counted like the others, one for each row.
    EXPECT_EQ(server.translate_requests(), cases.size());
}

// A batch costs its items, recorded after the answer and only if they fit; a
// refusal costs one; the list of languages costs nothing.
TEST(LibreTranslateServer, LimitsRequestsOverTheMinuteAsTheRealServer) {
    LibreTranslateOptions options;
    // The window fills as follows: the batch of 4 does not fit in 3 and leaves 0, the empty q
    // leaves 1, the batch of 2 brings it to exactly 3, and the next request is refused.
    options.req_limit = 3;
    LibreTranslateServer server(options);
    // `q` is pasted into the body as raw JSON, so a text must bring its own quotes and a list its
    // brackets. A request without an answer gives 0, which equals none of the statuses expected.
    const auto translate = [&](const std::string& q) {
        const auto result = post(server, "/translate", R"({"q":)" + q + R"(,"source":"fr","target":"es"})", kJson);
        return result ? result->status : 0;
    };
    EXPECT_EQ(translate(R"(["un","deux","trois","quatre"])"), 200);  // more than the limit: counts nothing
    EXPECT_EQ(translate(R"("")"), 400);
    // 1 + 2 = 3 still fits: the limit itself is allowed, and only what goes past it is not.
    EXPECT_EQ(translate(R"(["un","deux"])"), 200);
    httplib::Client client("127.0.0.1", server.port());
    // Asked while the window is already full, so a 200 shows that this route is not held back by
    // the limit either.
    ASSERT_EQ(client.Get("/languages")->status, 200);
    const auto refused = post(server, "/translate", R"({"q":"Salut","source":"fr","target":"es"})", kJson);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_EQ(refused->body, "{\"error\":\"Slowdown: 3 per 1 minute\"}\n");
    // The refusal does not say when to try again or how much is left, so a client has to choose
    // its own delay.
    EXPECT_FALSE(refused->has_header("Retry-After"));
    EXPECT_FALSE(refused->has_header("X-RateLimit-Limit"));
    // The 400 for the empty q and the 429.
    EXPECT_EQ(server.refused(), 2u);
    // 4 + 2 items from the two batches answered with 200; the refused "Salut" adds nothing.
    EXPECT_EQ(server.texts_translated(), 6u);
    EXPECT_EQ(server.max_items(), 4u);
    // "quatre", in the first batch.
    EXPECT_EQ(server.longest_text(), 6u);
    // The record of the request refused with 429: its text is kept although it was never
    // translated. A lone string is stored as a list of one item, and q_is_list is what tells it
    // from a real list.
    const auto last = server.requests().back();
    EXPECT_EQ(last.q, std::vector<std::string>{"Salut"});
    EXPECT_FALSE(last.q_is_list);
    EXPECT_EQ(last.error, "Slowdown: 3 per 1 minute");
}

TEST(LibreTranslateServer, ServesItsOtherRoutesAsTheRealServer) {
    LibreTranslateOptions options;
    options.char_limit = 400;
    // Deliberately out of alphabetical order: the answer must keep this order for the languages
    // themselves but sort the targets inside each of them.
    options.languages = {"en", "zh-Hans", "fr"};
    LibreTranslateServer server(options);
    httplib::Client client("127.0.0.1", server.port());
    const auto languages = client.Get("/languages");
    ASSERT_TRUE(languages);
    const std::string targets = R"("targets":["en","fr","zh-Hans"])";
    EXPECT_EQ(languages->body, R"([{"code":"en","name":"English",)" + targets +
                                   R"(},{"code":"zh-Hans","name":"Chinese",)" + targets +
                                   R"(},{"code":"fr","name":"French",)" + targets + "}]\n");
    EXPECT_EQ(client.Get("/health")->body, "{\"status\":\"ok\"}\n");
    const auto settings = client.Get("/frontend/settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->status, 200);
    EXPECT_NE(settings->body.find(R"("charLimit":400,)"), std::string::npos) << settings->body;
    // The settings give the code as zh, where the list of languages above gives zh-Hans.
    EXPECT_NE(settings->body.find(R"("target":{"code":"zh","name":"Chinese"})"), std::string::npos);

    // Only this option changes; the same object is sent again, so the length limit and the
    // languages stay as they were.
    options.expose_settings = false;
    server.set_options(options);
    // The last path exists but takes no GET, hence 405 rather than 404.
    const std::vector<std::pair<std::string, int>> routing_errors = {
        {"/frontend/settings", 404}, {"/ailleurs", 404}, {"/translate", 405}};
    for (const auto& [path, status] : routing_errors) {
        SCOPED_TRACE(path);
        const auto result = client.Get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, status);
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
        // rfind with a start of 0 can only match at the very beginning, so this tests a prefix:
        // the page must open with these lines and a title that starts with the status.
        EXPECT_EQ(result->body.rfind("<!doctype html>\n<html lang=en>\n<title>" + std::to_string(status), 0), 0u);
        // Unlike the JSON answers of /translate, these HTML error pages come without the header.
        EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
        if (status == 405) {
            EXPECT_EQ(result->get_header_value("Allow"), "POST, OPTIONS");
        }
    }
    // One GET answered with 200 and one with 404 once the settings were hidden; both count.
    EXPECT_EQ(server.settings_requests(), 2u);
}

}  // namespace
