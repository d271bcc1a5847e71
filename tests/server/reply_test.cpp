/*
 * Checks how one HTTP reply of the translation server becomes a translation, a list of
 * translations or a TranslationError. Tables pair a reply, built by small helpers, with the text
 * expected back or with words the error must hold. Loops send each row through read_translation or
 * read_translations, then look at the message, the transient flag and, for limit refusals, the
 * status and both numbers. When a key is given, the message must not show it. The rule that
 * decides this, repeats_key, is tested last on its own, together with server_excerpt.
 */
#include "server/reply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/console.hpp"
#include "server/server_text.hpp"

namespace server {
namespace {

using platform::HttpResponse;

// Arrays one inside the other, the innermost empty: nested(2) is [[]]. As a member of an object
// they lie one level deeper, so nested(31) makes 32 levels in all and nested(32) makes 33.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An empty reason marks a success row. A row that expects an empty translation therefore leaves
// both strings empty and is still a success.
struct Row {
    HttpResponse reply;
    std::string source;
    std::string translation;  // what comes back...
    std::string reason;       // ...or what the error says
    // Read for error rows only; a row that leaves it out expects an error that is not transient.
    bool transient = false;
};

// Sets the status and the body and leaves the rest at its defaults; redirect() and compressed()
// start from it and add one field each.
HttpResponse status(long code, std::string body) {
    HttpResponse response;
    response.status = code;
    response.body = std::move(body);
    return response;
}

// The body can be given as well, to show that a translation inside a redirect is not taken.
HttpResponse redirect(long code, std::string location, std::string body = "") {
    HttpResponse response = status(code, std::move(body));
    response.location = std::move(location);
    return response;
}

// Marks the reply as gzip; the body is stored as given, nothing is compressed here.
HttpResponse compressed(std::string body) {
    HttpResponse response = status(200, std::move(body));
    response.content_encoding = "gzip";
    return response;
}

// Runs `read`, which must throw a TranslationError whose message says `reason`, is
// short and holds no control character.
void expect_error(const std::function<void()>& read, const std::string& reason, bool transient) {
    try {
        read();
        // Reached only when read() returns normally. An exception of another type is not caught
        // here and fails the test by itself.
        ADD_FAILURE() << "no error";
    } catch (const server::TranslationError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        EXPECT_EQ(e.transient(), transient) << message;
        // One of the bodies is over 200,000 characters long, so a message that quoted the reply in
        // full would fail here.
        EXPECT_LT(message.size(), 600u) << message;
        // The cast matters: the messages are French in UTF-8, and where char is signed the bytes
        // of an accented letter are negative, so they would pass for control characters. Line
        // feeds count too, which keeps each message on one line.
        EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) << message;
    }
}

// What becomes of the answer's tags: removed, kept for repair, or kept as the text they may be.
TEST(ReadTranslation, TreatsTheAnswersTagsAsAsked) {
    const platform::HttpResponse reply = status(200, R"({"translatedText":"Utilisez <i> pour <b>gras</b>"})");
    // Tags are removed by default and the spaces around them stay, hence the two spaces after
    // "Utilisez".
    EXPECT_EQ(server::read_translation(reply, "Use <i> for <b>bold</b>"), "Utilisez  pour gras");
    // Here and in the next check the tags come back exactly as the server sent them.
    EXPECT_EQ(server::read_translation(reply, "Use <i> for <b>bold</b>", {}, server::AnswerTags::repaired),
              "Utilisez <i> pour <b>gras</b>");
    EXPECT_EQ(server::read_translation(reply, "Use <i> for <b>bold</b>", {}, server::AnswerTags::text),
              "Utilisez <i> pour <b>gras</b>");
    // A source whose tags are text is empty only when it shows nothing: an answer of tags is not.
    EXPECT_THROW(
        server::read_translation(status(200, R"({"translatedText":"<i>"})"), "Use <i>", {}, server::AnswerTags::text),
        TranslationError);
}

// The status is weighed before the body. The same translatedText that counts with 200 or 201 is
// refused with 102, 301, 404 or 503. Errors with 429 or a status from 500 up are expected to be
// transient, the others not.
TEST(ReadTranslation, TurnsEveryReplyIntoATranslationOrAClearError) {
    // Only a translatedText of the outermost object counts, and of two the last one wins: "un"
    // then "deux" gives "deux". The depth limit is exact: the object with nested(31) has 32 levels
    // and is read, with nested(32) it is refused. An empty translation is right only for a source
    // that shows nothing, such as <i></i>. A lone surrogate, a number too large for a double and a
    // byte that is not UTF-8 all make the body something other than JSON.
    const std::vector<Row> rows = {
        // A usable translation, from a success only.
        {status(200, R"({"translatedText":"<i>Bonjour</i>\n\n"})"), "Hello", "Bonjour", ""},
        {status(201, R"({"translatedText":"Bonjour"})"), "Hello", "Bonjour", ""},
        {status(200, R"({"detectedLanguage":{"confidence":90,"language":"en"},"translatedText":"Salut"})"), "Hi",
         "Salut", ""},
        {status(200, R"({"a":{"translatedText":"dedans"},"translatedText":"dehors"})"), "Hi", "dehors", ""},
        {status(200, R"({"translatedText":"un","translatedText":"deux"})"), "Hi", "deux", ""},
        {status(200, R"({"translatedText":""})"), "<i></i>", "", ""},
        {status(200, R"({"translatedText":"<c.x>Salut</c>"})"), "<c.x>Hi</c>", "<c.x>Salut</c>", ""},
        {status(200, R"({"translatedText":"<ruby></ruby>"})"), "<ruby></ruby>", "<ruby></ruby>", ""},
        {status(200, R"({"translatedText":"", "x":)" + nested(31) + "}"), "", "", ""},
        // No usable translation.
        // A failure is never taken for a translation, whatever its body holds.
        {status(503, R"({"translatedText":"Bonjour"})"), "Hello", "",
         "HTTP 503, un échec : son « translatedText » n'est pas pris pour une traduction", true},
        {status(500, R"({"translatedText":"Bonjour","error":"Internal Server Error"})"), "Hello", "",
         "HTTP 500 sans traduction, avec l'erreur : « Internal Server Error »", true},
        {status(404, R"({"translatedText":"Bonjour"})"), "Hello", "", "HTTP 404, un échec : son « translatedText »"},
        {status(404, R"({})"), "Hello", "", "HTTP 404, un échec sans erreur donnée : « {} »"},
        {redirect(301, "https://x/", R"({"translatedText":"Bonjour"})"), "Hello", "",
         "HTTP 301 : il redirige vers « https://x/ »"},
        {status(102, R"({"translatedText":"Bonjour"})"), "Hello", "", "HTTP 102, une réponse intermédiaire"},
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
        // Cut short, because the deeply nested body would otherwise fill the output of a failure.
        SCOPED_TRACE(row.reply.body.substr(0, 120));
        if (row.reason.empty()) {
            EXPECT_EQ(server::read_translation(row.reply, row.source), row.translation);
            continue;
        }
        // The source matters here too: the error about an empty translation quotes it.
        expect_error([&row] { server::read_translation(row.reply, row.source); }, row.reason, row.transient);
    }
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// A 403, or a 400 that asks for a key, speaks of the key: refused (and where it
// was read) or needed, and where the server says one is to be had; never
// transient, and never a translation. The server's words that repeat the key,
// in whole or in part, escaped or in another case, are not quoted, wherever
// they come from.
TEST(ReadTranslation, ARefusedKeySpeaksOfTheKeyAndNeverShowsIt) {
    // The value has letters, a slash and a plus, so it can be written in another case or escaped
    // for JSON (\/), HTML (&#47;) or an address (%2F). The second member says where the key was
    // read, and the messages do repeat that one.
    const server::ApiKey key{"s3cret/Key+123", "le fichier /etc/cle"};
    // The notice stands inside the same quotation marks as the words it replaces.
    const std::string withheld = "« " + std::string(kKeyWithheld) + " »";
    // An empty key in a row means that none was given: the same 400 then says that a key is
    // needed, while with a key it says that the key is refused. The escapes may be doubled: %2573
    // gives %73 and then s, so one pass of decoding would miss it. The last two rows mark the
    // border on a timing line: words that repeat the whole key are withheld, while "s3cre", five
    // characters of it, is quoted.
    const std::vector<std::tuple<HttpResponse, server::ApiKey, std::string>> rows = {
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
        {status(403, R"({"translatedText":"Hola"})"), key,
         "le serveur a répondu HTTP 403 : il refuse la clé d'API lue dans le fichier /etc/cle"},
        {status(400, R"({"error":"Please contact the server operator to get an API key"})"),
         {},
         "HTTP 400, avec l'erreur : « Please contact the server operator to get an API key » : il demande sans "
         "doute une clé d'API, et aucune n'est donnée ; mettez-la sur la première ligne d'un fichier donné par "
         "--api_key_file FICHIER, ou dans la variable d'environnement LIBRETRAD_API_KEY"},
        {status(400, R"({"error":"Please contact the server operator to get an API key"})"), key,
         "il refuse la clé d'API lue dans le fichier /etc/cle ; vérifiez-la auprès de l'administrateur du serveur"},
        {status(400, R"({"error":"Visit https://cles.example/demande to get an API key"})"),
         {},
         "LIBRETRAD_API_KEY ; le serveur dit où en obtenir une : « https://cles.example/demande »"},
        {status(400, R"({"error":"VISIT https://cles.example/demande TO GET AN API KEY"})"), key,
         "vérifiez-la auprès de l'administrateur du serveur ; le serveur dit où en obtenir une : "
         "« https://cles.example/demande »"},
        {status(400, R"({"error":"Visit https://cles.example/?k=s3cret%2FKey to get an API key"})"), key,
         "où en obtenir une : " + withheld},
        {status(403, R"({"error":"Too many request limits violations"})"), key,
         "il bannit un temps ce client, qui a dépassé trop souvent sa limite de requêtes"},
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
            server::read_translation(reply, "Hello", given);
            // A row that yields a translation fails here, even the 403 that carries one.
            ADD_FAILURE() << reply.body;
        } catch (const server::TranslationError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(reason), std::string::npos) << message;
            // Pieces of six characters from the start, the middle and the end of the key, the last
            // also in capitals for the row that shouts the key.
            for (const std::string part : {"s3cret", "cret/K", "Key+12", "KEY+12"})
                EXPECT_EQ(message.find(part), std::string::npos) << message;
            // Only the 500 row is transient. The ban is not, although its message says that it
            // lasts a while.
            EXPECT_EQ(e.transient(), reply.status >= 500) << message;
        }
    }
    // A 429 keeps its transient mark when a key is given: too many requests is not a refused key.
    try {
        server::read_translation(status(429, R"({"error":"Too many requests"})"), "Hello", key);
        ADD_FAILURE();
    } catch (const server::TranslationError& e) {
        EXPECT_TRUE(e.transient());
    }
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// Built through the JSON library rather than by hand, so that a line feed or a quote in the error
// is escaped as it should be. The inner pair of braces is one key and its value, which makes an
// object.
HttpResponse refused(std::string error) { return status(400, nlohmann::json{{"error", std::move(error)}}.dump()); }

// "request (N) exceeds text limit (L)", for a text or a list, is read into its two
// numbers, by both readings; any other words, or numbers that are not plain digits
// of a sensible length, are no limit refusal.
TEST(ReadTranslation, ReadsTheServersLimitRefusal) {
    const std::string words = "Invalid request: request (";
    // White space around the whole sentence is allowed, but not inside the parentheses, and
    // leading zeros are dropped: 007 is 7. Fifteen digits are read and one more is not, although
    // such a number would still fit in 64 bits: the bound is on length. The right words are not
    // enough either: with a status of 500, or with the error given as an array, there is no limit
    // refusal.
    const std::vector<std::tuple<HttpResponse, std::optional<server::LimitRefusal>>> rows = {
        {refused(words + "612) exceeds text limit (500)"), server::LimitRefusal{612, 500}},
        {refused(words + "12) exceeds text limit (10)"), server::LimitRefusal{12, 10}},
        {refused(" " + words + "007) exceeds text limit (5)\n"), server::LimitRefusal{7, 5}},
        {refused(words + "999999999999999) exceeds text limit (1)"), server::LimitRefusal{999999999999999, 1}},
        {refused(words + "9999999999999999) exceeds text limit (1)"), std::nullopt},
        {refused(words + "99999999999999999999999) exceeds text limit (1)"), std::nullopt},
        {refused("request (612) exceeds text limit (500)"), std::nullopt},
        {refused(words + "612) exceeds text limit (500) today"), std::nullopt},
        {refused(words + "-1) exceeds text limit (500)"), std::nullopt},
        {refused(words + " 612) exceeds text limit (500)"), std::nullopt},
        {refused(words + "6e2) exceeds text limit (500)"), std::nullopt},
        {refused(words + ") exceeds text limit (500)"), std::nullopt},
        {refused(words + "612) exceeds text limit ()"), std::nullopt},
        {refused(words + "612) exceeds text limit (500"), std::nullopt},
        {refused("Solicitud inválida: la solicitud (612) excede el límite de texto (500)"), std::nullopt},
        {status(500, R"x({"error":"Invalid request: request (612) exceeds text limit (500)"})x"), std::nullopt},
        {status(400, R"x({"error":["Invalid request: request (612) exceeds text limit (500)"]})x"), std::nullopt},
    };
    for (const auto& [reply, expected] : rows) {
        SCOPED_TRACE(reply.body);
        // Both ways of reading must find the same numbers in the same reply; only the start of the
        // message differs.
        for (const bool list : {false, true}) {
            try {
                if (list)
                    server::read_translations(reply, {"Hello", "World"});
                else
                    server::read_translation(reply, "Hello");
                // Rows without a limit must fail too; there it is only the two numbers that are
                // absent.
                ADD_FAILURE() << "no error";
            } catch (const server::TranslationError& e) {
                const std::string message = e.what();
                EXPECT_EQ(e.status(), reply.status);
                // An ASSERT, because the value is dereferenced below: on a mismatch the test stops
                // here.
                ASSERT_EQ(e.limit_refusal().has_value(), expected.has_value()) << message;
                if (!expected) continue;
                EXPECT_EQ(e.limit_refusal()->size, expected->size);
                EXPECT_EQ(e.limit_refusal()->limit, expected->limit);
                // The text does not get shorter by waiting, so the same request would be refused
                // again.
                EXPECT_FALSE(e.transient());
                const std::string numbers =
                    std::to_string(expected->size) + " pour " + std::to_string(expected->limit) + " au plus";
                // For a single text the numbers follow these words at once, as in "(612 pour 500
                // au plus". For a list, only the opening words are looked for here.
                EXPECT_NE(message.find(list ? "la liste dépasse une limite du serveur"
                                            : "le texte dépasse la limite de caractères du serveur (" + numbers),
                          std::string::npos)
                    << message;
                // Looks for the numbers in both messages, followed by the server's own words in
                // quotation marks.
                EXPECT_NE(message.find(numbers + "), avec l'erreur : « "), std::string::npos) << message;
            }
        }
    }
}

// Works like Row: an empty reason means success, even when the expected list is empty. The sources
// are views on string literals, which outlive the rows.
struct ListRow {
    HttpResponse reply;
    std::vector<std::string_view> sources;
    std::vector<std::string> translations;  // what comes back...
    std::string reason;                     // ...or what the error says
    bool transient = false;
};

// A list comes back as a list of as many strings, each checked as a single answer
// is; anything else fails whole, naming what came, and never lends a text's
// translation to another.
TEST(ReadTranslations, TakesAListOfOneStringPerSourceOrNothing) {
    const std::vector<std::string_view> two = {"Hello", "World"};
    const std::vector<std::string_view> four = {"a", "b", "c", "d"};
    // The last of two translatedText members wins even when its type differs: a list after a text
    // is read, a text after a list is refused. Depth is judged before content: the object, the
    // list and nested(30) make 32 levels, so the complaint is about an item that is not text,
    // while nested(31) makes 33 and the complaint is about depth. An error in one item gives its
    // place counted from 1, "traduction n° 2 sur 2", and the whole list is refused, the good items
    // with it.
    const std::vector<ListRow> rows = {
        {status(200, R"({"translatedText":["<i>Bonjour</i>","le monde\n\n"]})"), two, {"Bonjour", "le monde"}, ""},
        {status(200, R"({"alternatives":[["Salut"],[]],"detectedLanguage":[{"confidence":90.0,"language":"en"},)"
                     R"({"confidence":90.0,"language":"en"}],"translatedText":["Bonjour","Monde"]})"),
         two,
         {"Bonjour", "Monde"},
         ""},
        {status(200, R"({"translatedText":["","Monde"]})"), {"<i></i>", "World"}, {"", "Monde"}, ""},
        {status(200, R"({"translatedText":"un","translatedText":["a","b"]})"), two, {"a", "b"}, ""},
        {status(200, R"({"translatedText":[]})"), {}, {}, ""},
        {status(200, R"({"translatedText":["a","b"], "x":)" + nested(31) + "}"), two, {"a", "b"}, ""},
        {status(200, R"({"translatedText":["a","b","c"]})"),
         four,
         {},
         "le serveur a répondu HTTP 200 avec 3 traductions pour 4 textes envoyés ensemble"},
        {status(200, R"({"translatedText":["a","b","c","d","e"]})"), four, {}, "avec 5 traductions pour 4 textes"},
        {status(200, R"({"translatedText":["a"]})"), two, {}, "avec une traduction pour 2 textes envoyés ensemble"},
        {status(200, R"({"translatedText":[]})"), two, {}, "avec aucune traduction pour 2 textes"},
        {status(200, R"({"translatedText":"a b c d"})"),
         four,
         {},
         "le serveur a répondu HTTP 200 avec un seul texte là où une liste de 4 était envoyée"},
        {status(200, R"({"translatedText":["a","b"],"translatedText":"c"})"), two, {}, "avec un seul texte"},
        {status(200, R"({"translatedText":["a",2]})"),
         two,
         {},
         "avec une liste « translatedText » qui ne tient pas que du texte : « {\"translatedText\":[\"a\",2]} »"},
        {status(200, R"({"translatedText":["a",null]})"), two, {}, "ne tient pas que du texte"},
        {status(200, R"({"translatedText":[["a"],"b"]})"), two, {}, "ne tient pas que du texte"},
        {status(200, R"({"translatedText":["a",{"t":"b"}]})"), two, {}, "ne tient pas que du texte"},
        {status(200, R"({"translatedText":["a",)" + nested(30) + "]}"), two, {}, "ne tient pas que du texte"},
        {status(200, R"({"translatedText":["a",)" + nested(31) + "]}"),
         two,
         {},
         "avec du JSON imbriqué sur plus de 32 niveaux"},
        {status(200, R"({"translatedText":{"0":"a","1":"b"}})"), two, {}, "qui n'est pas du texte"},
        {status(200, R"({"translatedText":["Bonjour",""]})"),
         two,
         {},
         "avec une traduction vide (traduction n° 2 sur 2) pour « World »"},
        {status(200, R"({"translatedText":["Bonjour","<i> </i>"]})"), two, {}, "traduction vide (traduction n° 2"},
        {status(200, R"({"translatedText":["a\n00:00:01,000 --> 00:00:02,000","b"]})"),
         two,
         {},
         "une ligne de minutage (traduction n° 1 sur 2) : « 00:00:01,000 --> 00:00:02,000 »"},
        {status(503, R"({"translatedText":["a","b"]})"), two, {}, "HTTP 503, un échec", true},
        {status(429, R"({"error":"Slowdown: 10 per 1 minute"})"), two, {}, "« Slowdown: 10 per 1 minute »", true},
        {redirect(302, "https://x/", R"({"translatedText":["a","b"]})"), two, {}, "il redirige vers « https://x/ »"},
        {status(400, R"({"error":"Please contact the server operator to get an API key"})"),
         two,
         {},
         "LIBRETRAD_API_KEY"},
    };
    for (const ListRow& row : rows) {
        SCOPED_TRACE(row.reply.body.substr(0, 120));
        // With an empty reason the lists are compared whole, so order counts as well as content.
        if (row.reason.empty())
            EXPECT_EQ(server::read_translations(row.reply, row.sources), row.translations);
        else
            expect_error([&row] { server::read_translations(row.reply, row.sources); }, row.reason, row.transient);
    }
    // Each answer's tags as its own source asks.
    const HttpResponse tagged = status(200, R"({"translatedText":["<b>gras</b>","<b>gras</b>","<b>gras</b>"]})");
    // The modes are matched to the sources by position: the same answer three times loses its tags
    // under the first mode only. The empty braces before them are the key, not given here.
    EXPECT_EQ(server::read_translations(
                  tagged, {"<b>bold</b>", "<b>bold</b>", "<b>bold</b>"}, {},
                  {server::AnswerTags::removed, server::AnswerTags::repaired, server::AnswerTags::text}),
              (std::vector<std::string>{"gras", "<b>gras</b>", "<b>gras</b>"}));
    // A single text sent is not answered by a list.
    expect_error([] { server::read_translation(status(200, R"({"translatedText":["Bonjour"]})"), "Hello"); },
                 "avec un « translatedText » qui n'est pas du texte", false);
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// Where the server's words stop being quotable: a run of kKeyRun characters of
// the key, or the whole of a shorter key; nothing without a key.
TEST(ServerText, RepeatsTheKeyFromARunOfItsCharacters) {
    // The run is six characters: "sk-abc" is enough and "sk-ab" is not. The five of xyz12 count
    // only when all are there. Escapes are undone more than once, as &amp;amp; needs, and an
    // unfinished one such as %4 stays as written. Separators may be added or left out:
    // "s.k.a.b.c.d" lacks the key's dash and still matches. A key made only of such signs,
    // "%%%%%%", must still be found. The explicit length 8 keeps the zero byte in its text, and
    // that byte does break the run.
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
        // Invisible characters and separators between the key's, as written or escaped.
        {"s\u200Bk\u200C-\u200Da\u2060b\uFEFFcd", "sk-abcdef0123", true},
        {"s k - a b c d", "sk-abcdef0123", true},
        {"s.k.a.b.c.d", "sk-abcdef0123", true},
        {"s_k/a\u00A0b\u2009c d", "sk-abcdef0123", true},
        {R"(s\u200bk\u200ba\u200bb\u200bc\u200bd)", "sk-abcdef0123", true},
        {"s&#x200B;k&#8203;abcd", "sk-abcdef0123", true},
        {"x y z 1 2", "xyz12", true},
        {"s k a b", "sk-abcdef0123", false},
        {"s\u00E9k-abc", "sk-abcdef0123", false},  // a letter between them is no separator
    };
    for (const auto& [text, key, repeats] : rows) {
        EXPECT_EQ(server::repeats_key(text, key), repeats) << text << " / " << key;
        // All or nothing: a text that repeats the key is replaced whole by the notice, and any
        // other gives the same excerpt as platform::excerpt.
        EXPECT_EQ(server::server_excerpt(text, key), repeats ? std::string(kKeyWithheld) : platform::excerpt(text))
            << text;
    }
}

}  // namespace
}  // namespace server
