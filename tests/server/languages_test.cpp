/*
 * Checks how the server's list of languages is found and used to refuse a language pair early.
 * languages_url derives the list's address from the translation address; unsupported_pair reads
 * the reply and returns a message, or nothing when the list does not clearly exclude the pair. The
 * replies are built here, so no server is needed.
 */
#include "server/languages.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

platform::HttpResponse answer(long status, std::string body) {
    platform::HttpResponse reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Three kinds of entry: one with several targets, one whose code has a region and capitals, and
// one without targets, which can only speak for its source.
const std::string kList = R"([{"code":"en","name":"English","targets":["es","fr"]},
                              {"code":"pt-BR","name":"Portuguese","targets":["en"]},
                              {"code":"de","name":"German"}])";

TEST(Languages, TheListBesideTheTranslationAddress) {
    EXPECT_EQ(server::languages_url("http://h:5000/translate"), "http://h:5000/languages");
    EXPECT_EQ(server::languages_url("https://h/api/v1/translate"), "https://h/api/v1/languages");
    // Only an address that ends in /translate has a list beside it; with a query or another ending
    // there is no address to derive.
    EXPECT_EQ(server::languages_url("http://h:5000/translate?x=1"), std::nullopt);
    EXPECT_EQ(server::languages_url("http://h:5000/"), std::nullopt);
}

TEST(Languages, APairIsRefusedOnlyWhenTheListSaysSo) {
    using Targets = std::vector<std::string>;
    // Codes are compared without regard to case: "ES" matches es and "PT-br" matches pt-BR. The
    // source "auto" passes with any target. A failed status, an empty list or one of another shape
    // gives no message, so a strange reply does not block a translation. Of the targets fr and it,
    // the message names only it, the one missing from the list, and control characters in a code
    // are shown escaped.
    const std::vector<std::tuple<platform::HttpResponse, std::string, Targets, std::optional<std::string>>> cases = {
        {answer(200, kList), "en", {"fr", "ES"}, std::nullopt},
        {answer(200, kList), "PT-br", {"en"}, std::nullopt},
        {answer(200, kList), "auto", {"xx"}, std::nullopt},
        {answer(200, kList), "de", {"xx"}, std::nullopt},  // no targets in its entry: nothing to say
        {answer(200, kList),
         "en",
         {"fr", "it"},
         "le serveur ne traduit pas en vers it ; depuis en, il traduit vers : es, fr. Vérifiez --target_lang."},
        {answer(200, kList),
         "ja",
         {"en"},
         "le serveur ne traduit pas depuis la langue « ja » ; il traduit depuis : en, pt-BR, de. Vérifiez "
         "--source_lang."},
        {answer(404, kList), "ja", {"en"}, std::nullopt},
        {answer(200, "[]"), "ja", {"en"}, std::nullopt},
        {answer(200, R"({"en": ["es"]})"), "ja", {"en"}, std::nullopt},
        {answer(200, R"([{"name": "English"}])"), "ja", {"en"}, std::nullopt},
        {answer(200, R"([{"code": 1}])"), "ja", {"en"}, std::nullopt},
        {answer(200, "[{\"code\":\"en\",\"targets\":" + std::string(50, '[') + std::string(50, ']') + "}]"),
         "ja",
         {"en"},
         std::nullopt},
        // Five arrays and objects nested are read; a sixth, and the list is not one.
        {answer(200, R"([{"code":"en","targets":[[["es"]]]}])"),
         "ja",
         {"en"},
         "le serveur ne traduit pas depuis la langue « ja » ; il traduit depuis : en. Vérifiez --source_lang."},
        {answer(200, R"([{"code":"en","targets":[[[["es"]]]]}])"), "ja", {"en"}, std::nullopt},
        {answer(200, "not json"), "ja", {"en"}, std::nullopt},
        {answer(200, R"([{"code":"e\u001b[2Jn","targets":[]}])"),
         "ja",
         {"en"},
         "le serveur ne traduit pas depuis la langue « ja » ; il traduit depuis : e\\x1b[2Jn. Vérifiez --source_lang."},
    };
    for (const auto& [reply, source, targets, expected] : cases)
        EXPECT_EQ(server::unsupported_pair(reply, source, targets), expected) << reply.body << " " << source;
    // A code that repeats the key is not shown.
    EXPECT_EQ(server::unsupported_pair(answer(200, R"([{"code":"en","targets":["es","K3Y-secret"]}])"), "en", {"fr"},
                                       "k3y-secret-0001"),
              "le serveur ne traduit pas en vers fr ; depuis en, il traduit vers : es, [masqué : il reprend la clé "
              "d'API]. Vérifiez --target_lang.");
}

}  // namespace
}  // namespace server
