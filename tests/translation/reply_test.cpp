/*
 * Checks how a server's reply, made by hand without any network, becomes either a translation or a
 * TranslationError with a readable message. Most tests are tables: small builders make the
 * replies, and a loop passes each to read_translation and compares the result, or a part of the
 * message and whether the error is transient. The later tests add an API key and check that the
 * server's words are not quoted when they repeat it. The last one tests that rule directly,
 * through repeats_key and server_excerpt, at the exact length where it begins to apply.
 */
#include "translation/reply.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/console.hpp"
#include "translation/server_text.hpp"

namespace translation {
namespace {

using platform::HttpResponse;

// Arrays inside one another: nested(2) is "[[]]". The text is valid JSON whatever the depth, so
// only the depth can make the reader refuse it.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An empty `reason` marks a row that must succeed. The choice cannot rest on `translation`,
// because an empty translation is right when the source shows nothing. `transient` is compared
// only for the rows that fail.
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

// Only the header says gzip; the body is given as it stands. The row that uses it expects the
// refusal to come from that header.
HttpResponse compressed(std::string body) {
    HttpResponse response = status(200, std::move(body));
    response.content_encoding = "gzip";
    return response;
}

// What becomes of the answer's tags: removed, kept for repair, or kept as the text they may be.
TEST(ReadTranslation, TreatsTheAnswersTagsAsAsked) {
    const platform::HttpResponse reply = status(200, R"({"translatedText":"Utilisez <i> pour <b>gras</b>"})");
    // Only the tags go, not the spaces on either side of "<i>", hence two spaces in a row.
    EXPECT_EQ(read_translation(reply, "Use <i> for <b>bold</b>"), "Utilisez  pour gras");
    // The tags come back untouched here, the unclosed "<i>" included: read_translation leaves the
    // repair to its caller.
    EXPECT_EQ(read_translation(reply, "Use <i> for <b>bold</b>", {}, AnswerTags::repaired),
              "Utilisez <i> pour <b>gras</b>");
    EXPECT_EQ(read_translation(reply, "Use <i> for <b>bold</b>", {}, AnswerTags::text),
              "Utilisez <i> pour <b>gras</b>");
    // A source whose tags are text is empty only when it shows nothing: an answer of tags is not.
    EXPECT_THROW(read_translation(status(200, R"({"translatedText":"<i>"})"), "Use <i>", {}, AnswerTags::text),
                 TranslationError);
}

TEST(ReadTranslation, TurnsEveryReplyIntoATranslationOrAClearError) {
    // The object around nested(31) makes 32 levels, which are accepted; around nested(32) it makes
    // 33, which are refused. A member of an inner object does not count as the translation, and of
    // two members with the same name the last one wins. Among the failures, only statuses 429, 500
    // and 502 are transient; a bad answer with status 200 is not.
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
        {status(200, R"({"translatedText":"<c.x>Salut</c>"})"), "<c.x>Hi</c>", "<c.x>Salut</c>", ""},
        {status(200, R"({"translatedText":"<ruby></ruby>"})"), "<ruby></ruby>", "<ruby></ruby>", ""},
        {status(200, R"({"translatedText":"", "x":)" + nested(31) + "}"), "", "", ""},
        // No usable translation.
        {status(200, R"({"translatedText":""})"), "Hello", "", "avec une traduction vide pour « Hello »"},
        {status(200, R"({"translatedText":"<b> \u00a0</b>\u2028"})"), "Hello", "", "traduction vide"},
        {status(200, R"({"translatedText":"\u00ad\u200c\u200d\u034f\n\u2061\u3164\u200e\u202a"})"), "Hello", "",
         "traduction vide"},
        // Tags of any name around nothing show nothing, unless the source showed nothing either.
        {status(200, R"({"translatedText":"<c.yellow></c> <c.blue></c>"})"), "<c.yellow>A</c> and <c.blue>B</c>", "",
         "traduction vide"},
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
        // Cut short because one body holds 200000 brackets, which would fill the log of a failure.
        SCOPED_TRACE(row.reply.body.substr(0, 120));
        if (row.reason.empty()) {
            // A good translation is taken even with status 503 or 301: the body is looked at
            // before the status is held against it.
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
            // The message quotes the server, so this bound shows that a huge body is cut and not
            // copied whole.
            EXPECT_LT(message.size(), 600u) << message;
            // Control characters from the server have to appear as text such as \x1b, or they
            // would act on the terminal. The cast matters: where char is signed, the bytes of an
            // accented letter are negative and would count as below 0x20.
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

// A 403 speaks of the key: refused (and where it was read) or needed; never transient.
// The server's words that repeat the key, in whole or in part, escaped or in
// another case, are not quoted, wherever they come from.
TEST(ReadTranslation, A403SpeaksOfTheKeyAndNeverShowsIt) {
    // The slash and the plus sign are there because JSON, HTML and URLs each have their own way to
    // escape them. The second member says where the key was read, and the message repeats it.
    const ApiKey key{"s3cret/Key+123", "le fichier /etc/cle"};
    const std::string withheld = "« " + std::string(kKeyWithheld) + " »";
    // Each row gives a reply, the key in use and a part of the message to expect. Some replies are
    // escaped twice: %2573 gives %73, which gives "s". The last row holds "s3cre", five characters
    // of the key, one too few to be withheld, so it is quoted as it came.
    const std::vector<std::tuple<HttpResponse, ApiKey, std::string>> rows = {
        {status(403, R"({"error":"Invalid API key"})"), key,
         "le serveur a répondu HTTP 403, avec l'erreur : « Invalid API key » : il refuse la clé d'API lue dans le "
         "fichier /etc/cle"},
        {status(403, R"x({"error":"bad key s3cret/Key+123 (s3cret/Key+123)"})x"), key,
         "avec l'erreur : " + withheld + " : il refuse la clé d'API"},
        {status(403, R"({"error":"bad key s3cret\/Key+123"})"), key, withheld},
        {status(403, R"({"error":"bad key \u0073\u0033\u0063\u0072\u0065\u0074\u002fKey"})"), key, withheld},
        {status(403, R"({"error":"bad key S3CRET/KEY+123"})"), key, withheld},
        {status(403, R"({"error":"bad key s3cret..."})"), key, withheld},
        {status(403, R"({"error":"bad key ...t/Key+123"})"), key, withheld},
        {status(403, R"({"error":"Please contact the server operator to get an API key"})"),
         {},
         "il demande sans doute une clé d'API, et aucune n'est donnée ; mettez-la sur la première ligne d'un "
         "fichier donné par --api_key_file FICHIER, ou dans la variable d'environnement LIBRETRAD_API_KEY"},
        {status(400, "not json, s3cret/Key+123"), key, "avec autre chose que du JSON : " + withheld},
        {status(400, "<p>key: s3cret&#47;Key&#x2b;123</p>"), key, withheld},
        {status(500, R"({"error":"bad key s3cret\/Key+123"})"), key, withheld},
        {status(400, R"({"error":null,"echo":"s3\\u0063ret"})"), key, "avec l'erreur : " + withheld},
        {redirect(307, "http://127.0.0.2/translate?k=s3cret%2FKey%2B123"), key, "il redirige vers " + withheld},
        {redirect(307, "http://127.0.0.2/?k=%2573%2533%2563%2572%2565%2574"), key, withheld},
        {status(200, R"({"translatedText":"00:00:01,000 --> 00:00:02,000 s3cret\/Key+123"})"), key,
         "une ligne de minutage : " + withheld},
        {status(200, R"({"translatedText":"00:00:01,000 --> 00:00:02,000 s3cre"})"), key,
         "une ligne de minutage : « 00:00:01,000 --> 00:00:02,000 s3cre »"},
    };
    for (const auto& [reply, given, reason] : rows) {
        try {
            read_translation(reply, "Hello", given);
            ADD_FAILURE() << reply.body;
        } catch (const TranslationError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(reason), std::string::npos) << message;
            // Pieces from the start, middle and end of the key, looked for in every message. The
            // "s3cre" of the last row passes because it stops just before the first piece is
            // complete.
            for (const std::string part : {"s3cret", "cret/K", "Key+12", "KEY+12"})
                EXPECT_EQ(message.find(part), std::string::npos) << message;
            // Holds for the statuses of this table, where only 500 is transient. A 429 is
            // transient too but lies below 500, so it has its own check after the loop.
            EXPECT_EQ(e.transient(), reply.status >= 500) << message;
        }
    }
    // A 403 that carries a translation is still a success, as with any other status.
    EXPECT_EQ(read_translation(status(403, R"({"translatedText":"Hola"})"), "Hello", key), "Hola");
    try {
        // Having a key does not change the nature of a 429: the error stays transient.
        read_translation(status(429, R"({"error":"Too many requests"})"), "Hello", key);
        ADD_FAILURE();
    } catch (const TranslationError& e) {
        EXPECT_TRUE(e.transient());
    }
}

}  // namespace
}  // namespace translation

namespace translation {
namespace {

// Where the server's words stop being quotable: a run of kKeyRun characters of
// the key, or the whole of a shorter key; nothing without a key.
TEST(ServerText, RepeatsTheKeyFromARunOfItsCharacters) {
    // Six characters in a row are enough: "sk-abc" counts and "sk-ab" does not, "ef0123" counts
    // and "f0123" does not. The key "xyz12" has only five, so all of it must appear. Escapes are
    // undone first, more than once if needed: "&amp;amp;" ends as "&". An unfinished escape such
    // as "%4" stays as it is. The text with a zero byte is built with its length, 8, since the
    // literal would otherwise end at that byte, which also breaks the run.
    const std::vector<std::tuple<std::string, std::string, bool>> rows = {
        {"any text", "", false},
        {"", "abcdef", false},
        {"bad key xyz12", "xyz12", true},
        {"bad key xyz1", "xyz12", false},
        {"sk-abc...", "sk-abcdef0123", true},
        {"sk-ab...", "sk-abcdef0123", false},
        {"...0123", "sk-abcdef0123", false},
        {"...f0123", "sk-abcdef0123", false},
        {"...ef0123", "sk-abcdef0123", true},
        {"SK-ABCDEF", "sk-abcdef0123", true},
        {R"(sk\u002dabcd)", "sk-abcdef0123", true},
        {"sk&#45;abcd", "sk-abcdef0123", true},
        {"sk&amp;abcd", "sk&abcdef0123", true},
        {"sk&amp;amp;abcd", "sk&abcdef0123", true},
        {"sk%2Dabcd", "sk-abcdef0123", true},
        {"a%4", "a%4b", false},
        {std::string("sk-\0abcd", 8), "sk-abcdef0123", false},
        {"%%%%%%", "%%%%%%", true},
    };
    for (const auto& [text, key, repeats] : rows) {
        EXPECT_EQ(repeats_key(text, key), repeats) << text << " / " << key;
        // When the key is repeated, the whole text gives way to the notice, not just the part that
        // matches; otherwise the excerpt is the ordinary one for any text.
        EXPECT_EQ(server_excerpt(text, key), repeats ? std::string(kKeyWithheld) : platform::excerpt(text)) << text;
    }
}

}  // namespace
}  // namespace translation
