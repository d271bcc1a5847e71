#include "translation/reply.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace translation {
namespace {

using platform::HttpResponse;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Row {
    HttpResponse reply;
    std::string source;
    std::string translation;  // what comes back...
    std::string reason;       // ...or what the error says
    bool transient = false;
};

HttpResponse status(long code, std::string body) {
    HttpResponse response;
    response.status = code;
    response.body = std::move(body);
    return response;
}

HttpResponse redirect(long code, std::string location, std::string body = "") {
    HttpResponse response = status(code, std::move(body));
    response.location = std::move(location);
    return response;
}

HttpResponse compressed(std::string body) {
    HttpResponse response = status(200, std::move(body));
    response.content_encoding = "gzip";
    return response;
}

TEST(ReadTranslation, TurnsEveryReplyIntoATranslationOrAClearError) {
    const std::vector<Row> rows = {
        // A usable translation, whatever the status.
        {status(200, R"({"translatedText":"<i>Bonjour</i>\n\n"})"), "Hello", "Bonjour", ""},
        {status(503, R"({"translatedText":"Bonjour"})"), "Hello", "Bonjour", ""},
        {redirect(301, "https://x/", R"({"translatedText":"Bonjour"})"), "Hello", "Bonjour", ""},
        {status(200, R"({"detectedLanguage":{"confidence":90,"language":"en"},"translatedText":"Salut"})"), "Hi",
         "Salut", ""},
        {status(200, R"({"a":{"translatedText":"dedans"},"translatedText":"dehors"})"), "Hi", "dehors", ""},
        {status(200, R"({"translatedText":"un","translatedText":"deux"})"), "Hi", "deux", ""},
        {status(200, R"({"translatedText":""})"), "<i></i>", "", ""},
        {status(200, R"({"translatedText":"", "x":)" + nested(31) + "}"), "", "", ""},
        // No usable translation.
        {status(200, R"({"translatedText":""})"), "Hello", "", "avec une traduction vide pour « Hello »"},
        {status(200, R"({"translatedText":"<b> \u00a0</b>\u2028"})"), "Hello", "", "traduction vide"},
        {status(200, R"({"translatedText":"a\n00:00:01,000 --> 00:00:02,000"})"), "Hi", "",
         "la réponse du serveur contient une ligne de minutage : « 00:00:01,000 --> 00:00:02,000 »"},
        {status(200, R"({"a":{"translatedText":"dedans"}})"), "Hi", "", "sans membre « translatedText »"},
        {status(200, R"(["translatedText"])"), "Hi", "", "sans membre « translatedText » : « [\"translatedText\"] »"},
        {status(200, R"("Bonjour")"), "Hi", "", "sans membre « translatedText »"},
        {status(200, R"({"translatedText":3})"), "Hi", "", "avec un « translatedText » qui n'est pas du texte"},
        {status(200, ""), "Hi", "", "le serveur a répondu HTTP 200 sans contenu"},
        {status(502, "<html>Bad Gateway</html>"), "Hi", "",
         "HTTP 502 avec autre chose que du JSON : « <html>Bad Gateway</html> »", true},
        {status(200, R"({"translatedText":"x"} et la suite)"), "Hi", "", "avec autre chose que du JSON"},
        {status(200, "{\"translatedText\":\"caf\xe9\"}"), "Hi", "",
         "avec autre chose que du JSON : « {\"translatedText\":\"caf\\xe9\"} »"},
        {status(200, R"({"translatedText":"\ud800"})"), "Hi", "", "avec autre chose que du JSON"},
        {status(200, R"({"translatedText":1e999})"), "Hi", "", "avec autre chose que du JSON"},
        {compressed("\x1f\x8b\x08"), "Hi", "", "avec un contenu compressé (gzip) qui n'a pas été demandé"},
        {status(429, R"({"error":"slow down"})"), "Hi", "", "HTTP 429 sans traduction, avec l'erreur : « slow down »",
         true},
        {status(400, R"({"error":{"code":1}})"), "Hi", "", "avec l'erreur : « {\"error\":{\"code\":1}} »"},
        {status(400, R"({"error":"\u001b]0;titre\u0007\u001b[2J"})"), "Hi", "", "« \\x1b]0;titre\\x07\\x1b[2J »"},
        {status(500, "{\"error\":" + nested(100000) + "}"), "Hi", "", "avec du JSON imbriqué sur plus de 32 niveaux",
         true},
        {status(200, "{\"translatedText\":\"x\",\"y\":" + nested(32) + "}"), "Hi", "", "imbriqué"},
        {redirect(301, "https://ailleurs.example/translate"), "Hi", "",
         "HTTP 301 : il redirige vers « https://ailleurs.example/translate », et les redirections ne sont pas suivies"},
        {redirect(302, "\x1b[2J"), "Hi", "", "il redirige vers « \\x1b[2J »"},
        {status(307, R"({"error":"moved"})"), "Hi", "", "il redirige vers une adresse qu'il ne donne pas"},
        {status(101, "\x81\x05hello"), "Hi", "", "HTTP 101, une réponse intermédiaire, sans réponse finale"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply.body.substr(0, 120));
        if (row.reason.empty()) {
            EXPECT_EQ(read_translation(row.reply, row.source), row.translation);
            continue;
        }
        try {
            read_translation(row.reply, row.source);
            ADD_FAILURE() << "no error";
        } catch (const TranslationError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(row.reason), std::string::npos) << message;
            EXPECT_EQ(e.transient(), row.transient) << message;
            EXPECT_LT(message.size(), 600u) << message;
            EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
            })) << message;
        }
    }
}

}  // namespace
}  // namespace translation

namespace translation {
namespace {

// A 403 speaks of the key: refused (and where it was read) or needed; never transient,
// and the server's words that repeat the key are quoted without it.
TEST(ReadTranslation, A403SpeaksOfTheKeyAndNeverShowsIt) {
    const ApiKey key{"s3cret-key-123", "le fichier /etc/cle"};
    const std::vector<std::tuple<HttpResponse, ApiKey, std::string>> rows = {
        {status(403, R"({"error":"Invalid API key"})"), key,
         "le serveur a répondu HTTP 403, avec l'erreur : « Invalid API key » : il refuse la clé d'API lue dans le "
         "fichier /etc/cle"},
        {status(403, R"x({"error":"bad key s3cret-key-123 (s3cret-key-123)"})x"), key,
         "« bad key [clé masquée] ([clé masquée]) »"},
        {status(403, R"({"error":"Please contact the server operator to get an API key"})"),
         {},
         "il demande sans doute une clé d'API, et aucune n'est donnée ; mettez-la sur la première ligne d'un "
         "fichier donné par --api_key_file FICHIER, ou dans la variable d'environnement LIBRETRAD_API_KEY"},
        {status(400, "not json, s3cret-key-123"), key, "« not json, [clé masquée] »"},
    };
    for (const auto& [reply, given, reason] : rows) {
        try {
            read_translation(reply, "Hello", given);
            ADD_FAILURE() << reply.body;
        } catch (const TranslationError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
            EXPECT_FALSE(e.transient());
        }
    }
    EXPECT_EQ(read_translation(status(403, R"({"translatedText":"Hola"})"), "Hello", key), "Hola");
    try {
        read_translation(status(429, R"({"error":"Too many requests"})"), "Hello", key);
        ADD_FAILURE();
    } catch (const TranslationError& e) {
        EXPECT_TRUE(e.transient());
    }
}

}  // namespace
}  // namespace translation
