// Servers as their owners run them: one that requires an API key, one that is
// asked at start which languages it offers, one behind a private authority.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

using test_support::Launch;
using test_support::run_to_end;

const std::string kKey = "k3y-8f14e45f-ceea-467a";

// Translates only requests that carry `key`; answers others 403, repeating what it was sent
// with its "/" escaped, as some servers write JSON.
FakeLibreTrad::Responder requiring_key(const std::string& key) {
    // The key is captured by copy because the server calls this responder after the function has
    // returned. A body without "api_key" reads as an empty string, so it is refused like a wrong
    // key.
    return [key](const httplib::Request& request, httplib::Response& response) {
        const auto body = nlohmann::json::parse(request.body);
        if (body.value("api_key", "") == key) return FakeLibreTrad::translate_with_prefix(request, response);
        response.status = 403;
        std::string error =
            nlohmann::json{{"error", "Invalid API key: " + body.value("api_key", std::string("(none)"))}}.dump();
        // The search resumes two places on, past the inserted backslash and the slash it escapes.
        // In "a/b" the slash at 1 moves to 2 and the search goes on from 3; resuming at 2 would
        // find the same slash for ever.
        for (std::size_t at = error.find('/'); at != std::string::npos; at = error.find('/', at + 2))
            error.insert(at, "\\");
        response.set_content(error, "application/json");
    };
}

// Linux separates the arguments in this file with NUL bytes. Spaces in their place keep the text
// readable when a failed check prints it.
std::string command_line_of(pid_t pid) {
    std::string text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// Adds to the inbox a separate folder for key files, and ways to start the program with a key file
// or with a chosen environment. A test may start the program several times, changing extra_args or
// url before each start.
class ServerSetup : public Inbox {
protected:
    // Writes the key file with `mode` and starts with it.
    void start_with_key_file(const std::string& first_line, mode_t mode) {
        write_file(key_file, first_line + "\nsecond line, not read\n");
        // The mode is set after the file is written, so that the umask has no say in it.
        ASSERT_EQ(::chmod(key_file.c_str(), mode), 0);
        extra_args = {"--api_key_file", key_file};
        start();
    }
    // For launches that need more than arguments, such as an environment variable. The new program
    // replaces the one held before, so a test that restarts ends the earlier run first. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void start_with(const Launch& launch) {
        program = std::make_unique<test_support::Program>(arguments(), launch);
        ASSERT_TRUE(program->wait_until_watching()) << program->err();
    }
    // Nothing the program showed of itself holds any part of the key that is longer than 4 characters.
    void expect_key_never_shown(const std::string& key) {
        // The program must still be running here, since /proc shows its command line only while it
        // lives.
        const std::string shown = program->out() + program->err() + command_line_of(program->pid());
        // Checking each run of 5 characters is enough, as any longer part contains one. A key of
        // 22 characters gives 18 runs, from 0 to 17. A key shorter than 5 would check nothing.
        for (std::size_t at = 0; at + 5 <= key.size(); ++at)
            EXPECT_EQ(shown.find(key.substr(at, 5)), std::string::npos) << key.substr(at, 5) << "\n" << shown;
    }

    test_support::TempDir secrets;
    // Must stay declared after `secrets`: members are initialized in the order of their
    // declaration, and this path is built from that folder.
    std::string key_file = secrets / "libretrad.key";
};

TEST_F(ServerSetup, TheKeyFromAFileGoesWithEveryRequest) {
    server.respond_with(requiring_key(kKey));
    // A UTF-8 byte order mark, spaces and a carriage return surround the key. The requests must
    // carry it without them, or the comparison below fails.
    start_with_key_file("\xEF\xBB\xBF  " + kKey + " \r", 0600);  // as some editors write it
    expect_translated("a.srt");
    for (const auto& request : server.requests())
        EXPECT_EQ(nlohmann::json::parse(request.body).at("api_key"), kKey) << request.body;
    EXPECT_EQ(program->err(), "");  // a file for its owner only: no warning
    expect_key_never_shown(kKey);
}

TEST_F(ServerSetup, TheKeyFromTheEnvironment) {
    server.respond_with(requiring_key(kKey));
    start_with({.environment = {"LIBRETRAD_API_KEY=" + kKey}});
    expect_translated("a.srt");
    EXPECT_EQ(program->err(), "");
    expect_key_never_shown(kKey);
}

TEST_F(ServerSetup, AFileOthersCanReadIsUsedWithAWarning) {
    server.respond_with(requiring_key(kKey));
    start_with_key_file(kKey, 0644);
    expect_translated("a.srt");
    // The warning comes once, and it does not stop the key from being used: the file has just been
    // translated by a server that requires it.
    EXPECT_EQ(test_support::count_lines_with(program->err(), "peut être lu par d'autres utilisateurs"), 1)
        << program->err();
    EXPECT_NE(program->err().find("chmod 600 " + key_file), std::string::npos) << program->err();
    expect_key_never_shown(kKey);
}

TEST_F(ServerSetup, ARefusedKeyIsNamedByItsOriginNeverShownAndNotTriedAgain) {
    // The slash matters. The server sends it back as "\/", so a plain search for the key in the
    // raw answer would miss it, and the answer must be withheld all the same.
    const std::string wrong = "wr0ng/5ecret-0000-1111";
    server.respond_with(requiring_key(kKey));  // its error repeats the key it was sent
    start_with_key_file(wrong, 0600);
    extra_args.clear();
    expect_failure("a.srt", kTwoCues, "HTTP 403");
    EXPECT_NE(program->err().find("il refuse la clé d'API lue dans le fichier " + key_file), std::string::npos)
        << program->err();
    EXPECT_NE(program->err().find("avec l'erreur : « [masqué : il reprend la clé d'API] »"), std::string::npos)
        << program->err();
    expect_key_never_shown(wrong);

    // A 403 is not transient: with retries, still one request.
    program->interrupt();
    ASSERT_EQ(program->wait_exit(kPatience), 0);
    // Counted once the first run has ended, so that none of its requests can be added to the
    // second run's.
    const std::size_t before = server.requests().size();
    extra_args = {"--retries", "3"};
    // The same wrong key now comes from the environment, so the message has to name the variable
    // and no longer the file.
    start_with({.environment = {"LIBRETRAD_API_KEY=" + wrong}});
    expect_failure("b.srt", kTwoCues, "il refuse la clé d'API lue dans la variable d'environnement LIBRETRAD_API_KEY");
    // One more request also means that the second cue was not sent after the first was refused.
    EXPECT_EQ(server.requests().size(), before + 1);
    expect_key_never_shown(wrong);
}

// A refusal that spells the key out with invisible characters or short
// separators between its characters is withheld all the same.
TEST_F(ServerSetup, AKeySpelledApartInARefusalIsNeverShown) {
    const std::string wrong = "wr0ng5ecret00001111";
    const std::vector<std::string> separators = {"\u200B", "\u2060", "\uFEFF", " ", "-", ". "};
    // Shared and atomic because the responder runs on the server's side and may be copied; each
    // copy has to advance the same count.
    auto asked = std::make_shared<std::atomic<std::size_t>>(0);
    server.respond_with([separators, asked](const httplib::Request&, httplib::Response& response) {
        // The first request gets the first separator, the second the next, and so on. As a refusal
        // is not tried again, file f0 meets separator 0 and f5 separator 5. The modulo keeps the
        // index in range should more requests come.
        const std::string& separator = separators.at(asked->fetch_add(1) % separators.size());
        std::string spelled;
        // With "-" this gives "w-r-0-n-g-" and so on, with a separator after the last character
        // too.
        for (const char c : std::string_view("wr0ng5ecret00001111")) spelled += std::string(1, c) + separator;
        response.status = 403;
        response.set_content(R"({"error":"Invalid API key: )" + spelled + R"("})", "application/json");
    });
    start_with_key_file(wrong, 0600);
    extra_args.clear();
    for (std::size_t i = 0; i < separators.size(); ++i) {
        SCOPED_TRACE(separators[i]);
        expect_failure("f" + std::to_string(i) + ".srt", kTwoCues, "HTTP 403");
    }
    EXPECT_EQ(test_support::count_lines_with(program->err(), "« [masqué : il reprend la clé d'API] »"),
              separators.size())
        << program->err();
    // The server's own words are missing too: the whole message is withheld, not just the key
    // inside it.
    EXPECT_EQ(program->err().find("Invalid API key"), std::string::npos) << program->err();
}

TEST_F(ServerSetup, WithoutAKeyA403SaysOneIsNeededAndRequestsStayAsTheyWere) {
    server.respond_with(requiring_key(kKey));
    start();
    expect_failure("a.srt", kTwoCues, "il demande sans doute une clé d'API, et aucune n'est donnée");
    EXPECT_NE(program->err().find("--api_key_file"), std::string::npos);
    // The exact body shows that without a key the field is left out, not sent empty.
    EXPECT_EQ(server.requests().at(0).body, R"({"q":"Hello","source":"en","target":"fr"})");
}

TEST_F(ServerSetup, AKeyThatCannotBeReadStopsAtStart) {
    const std::string long_key_file = secrets / "long.key";
    // Each case pairs the options with a part of the expected message: a missing file, a folder,
    // an empty first line, a line that is too long, and an empty option value.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--api_key_file", secrets / "absent"},
         "lecture de la clé d'API impossible dans " + (secrets / "absent") + " : fichier ou dossier introuvable"},
        {{"--api_key_file", secrets.path().string()}, "n'est pas un fichier ordinaire"},
        {{"--api_key_file", key_file}, "ne porte pas de clé d'API sur sa première ligne"},
        {{"--api_key_file", long_key_file},
         "la première ligne du fichier " + long_key_file + " dépasse 64 Kio : ce n'est pas une clé d'API"},
        {{"--api_key_file="}, "--api_key_file attend un fichier, pas une valeur vide"},
    };
    // The first line is empty and the second holds text, so a program that read on to find a key
    // would not stop here.
    write_file(key_file, "\nthe key on the second line is not read\n");
    write_file(long_key_file, std::string(100'000, 'k') + "\n");  // never cut to a key
    for (const auto& [options, expected] : cases) {
        extra_args = options;
        const auto run = run_to_end(arguments());
        EXPECT_EQ(run.status, 2) << expected;
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    }
    extra_args.clear();
    // No option is given now, so the environment is the only source of a key, and its value is
    // refused for the space in it.
    const auto run =
        run_to_end(arguments(), std::chrono::milliseconds(5000), {.environment = {"LIBRETRAD_API_KEY=two words"}});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("la variable d'environnement LIBRETRAD_API_KEY ne porte pas de clé"), std::string::npos)
        << run.err;
    // The message names the variable but must not quote its value, which could be a real key with
    // a typing error.
    EXPECT_EQ(run.err.find("two"), std::string::npos) << run.err;
}

// What a new user mistypes: the line names the word typed and the option meant.
TEST_F(ServerSetup, OptionErrorsNameWhatWasTypedAndWhatWasMeant) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-target_lang", "es"},
         "option inconnue ou ambiguë : -target_lang ; les options longues s'écrivent avec deux tirets : --target_lang"},
        {{"--target_lnag", "es"}, "option inconnue ou ambiguë : --target_lnag ; vouliez-vous dire --target_lang ?"},
        {{"--watch-folder", "in"}, "option inconnue ou ambiguë : --watch-folder ; vouliez-vous dire --watch_folder ?"},
    };
    for (const auto& [options, expected] : cases) {
        extra_args = options;
        const auto run = run_to_end(arguments());
        EXPECT_EQ(run.status, 2) << expected;
        // Everything after the first line must be this one message. Were there no line break, find
        // would give npos, adding 1 would wrap to 0, and the whole text would be compared.
        EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "srt-inbox : erreur : " + expected + "\n");
    }
    // Mistyped options are refused before the server is contacted at all.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(server.languages_requests(), 0);
}

// French is missing both as a source and as a target. Several tests below rely on that: with this
// list in use, a start with the target fr is refused.
const std::string kLanguages = R"([{"code":"en","name":"English","targets":["en","es","de"]},
                                   {"code":"es","name":"Spanish","targets":["en","es"]}])";

TEST_F(ServerSetup, APairTheServerDoesNotOfferStopsAtStart) {
    server.serve_languages(200, kLanguages);
    const std::string lead = "srt-inbox : erreur : le serveur " + server.url();
    // In the second case "EN" matches the list's "en" but is shown as typed, and es, which is
    // offered, is left out of the complaint. In the third the source itself is unknown, so the
    // message lists sources instead of targets.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"en", "fr",
         lead + " ne traduit pas en vers fr ; depuis en, il traduit vers : en, es, de. Vérifiez --target_lang.\n"},
        {"EN", "es,fr,it",
         lead + " ne traduit pas EN vers fr, EN vers it ; depuis EN, il traduit vers : en, es, de. Vérifiez "
                "--target_lang.\n"},
        {"fr", "es",
         lead + " ne traduit pas depuis la langue « fr » ; il traduit depuis : en, es. Vérifiez --source_lang.\n"},
    };
    for (const auto& [source, targets, expected] : cases) {
        auto args = arguments();
        // Places 7 and 9 must hold the values of the source and target languages in what
        // arguments() returns. If its order changes, these indexes have to follow.
        args[7] = source;
        args[9] = targets;
        const auto run = run_to_end(args);
        EXPECT_EQ(run.status, 2) << expected;
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(server.requests().empty());
    // One request for the list in each of the three runs.
    EXPECT_EQ(server.languages_requests(), 3);
}

TEST_F(ServerSetup, TheListIsAskedOnceAndAPairItOffersGoesOn) {
    server.serve_languages(200, kLanguages);
    extra_args = {"--target_lang", "es,de"};
    start();
    for (const std::string name : {"a.srt", "b.srt"}) {
        write_file(in(name), kTwoCues);
        ASSERT_TRUE(translated(in(name))) << program->out() << program->err();
    }
    // Two files, two languages and two cues make 2 x 2 x 2 = 8 requests, while the list is asked
    // for once in the run and not once for each file.
    EXPECT_EQ(server.requests().size(), 8u);
    EXPECT_EQ(server.languages_requests(), 1);
    EXPECT_EQ(program->err(), "");
}

TEST_F(ServerSetup, AServerWithoutTheListOrOutOfReachIsLeftToTheTranslations) {
    // None of these answers gives a usable list: an error, an object where an array is expected,
    // text that is not JSON, and arrays nested 100 deep with no language inside. The last has a
    // valid list under status 500; if it were used, the target fr would be refused, so the status
    // has to count before the body.
    const std::vector<std::pair<int, std::string>> answers = {
        {404, R"({"error":"Not Found"})"},
        {200, R"({"languages":[]})"},
        {200, "<html>LibreTrad</html>"},
        {200, std::string(100, '[') + std::string(100, ']')},
        {500, kLanguages},
    };
    for (const auto& [status, body] : answers) {
        server.serve_languages(status, body);
        extra_args = {"--target_lang", "fr"};
        start();
        expect_translated("a" + std::to_string(status) + ".srt");
        EXPECT_EQ(program->err(), "") << body;
        // Each run is ended before the next answer is set up, so that every start asks the server
        // afresh.
        program->interrupt();
        ASSERT_EQ(program->wait_exit(kPatience), 0);
    }
    // Nothing listens there: the program starts all the same, without a word, and the first file tells.
    url = "http://127.0.0.1:" + std::to_string(FakeLibreTrad::unused_port()) + "/translate";
    start();
    EXPECT_EQ(program->err(), "");
    expect_failure("late.srt", kTwoCues, "connexion impossible");
}

TEST_F(ServerSetup, AnAddressThatDoesNotEndInTranslateIsNotAskedForAList) {
    server.serve_languages(200, kLanguages);
    // The query puts other text at the end of the address, while the path still leads to the same
    // server.
    url = server.url() + "?via=proxy";
    extra_args = {"--target_lang", "fr"};  // not in the list, but the list is not asked for
    start();
    expect_translated("a.srt");
    EXPECT_EQ(server.languages_requests(), 0);
}

// A server whose certificate a private authority signed, made here with openssl.
TEST_F(ServerSetup, APrivateAuthorityNamedBySslCertFileOrSslCertDir) {
    const std::string cert = secrets / "server.pem";
    const std::string key = secrets / "server.key";
    // With -x509 the certificate signs itself, so one file serves both as the server's certificate
    // and as the authority to trust. The address goes in subjectAltName, where clients look for
    // the name to verify, and -nodes leaves the key without a passphrase, so nothing has to be
    // typed.
    const std::string made =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    const std::string folder = secrets / "authorities";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(cert, folder + "/private-ca.pem");
    // OpenSSL finds an authority in a folder by a file name made from a hash of its subject. The
    // rehash creates that link; without it private-ca.pem would lie there unnoticed.
    ASSERT_EQ(std::system(("openssl rehash '" + folder + "' >/dev/null 2>&1").c_str()), 0);

    test_support::Program tls({std::string(SRT_SUPPORT_DIR) + "/tls_libretrad.py", cert, key}, {.binary = "python3"});
    ASSERT_TRUE(tls.wait_for_stdout("https://", kPatience)) << tls.err();
    // The first line the helper prints is its address, which becomes the one the program is given.
    url = tls.out().substr(0, tls.out().find('\n'));

    start();  // verification stays on: the system's authorities do not know this one
    expect_failure("a.srt", kTwoCues, "le certificat du serveur " + url + " n'a pas pu être vérifié");
    program->interrupt();
    ASSERT_EQ(program->wait_exit(kPatience), 0);
    std::filesystem::remove(in("a.srt"));  // kept by its failure; the next runs would count it as waiting

    // Each variable is tried alone in a run of its own, so the file and the folder must each be
    // enough to make the certificate accepted.
    for (const std::string& variable : {"SSL_CERT_FILE=" + cert, "SSL_CERT_DIR=" + folder}) {
        SCOPED_TRACE(variable);
        start_with({.environment = {variable}});
        expect_translated("a.srt");
        EXPECT_EQ(program->err(), "");
        program->interrupt();
        ASSERT_EQ(program->wait_exit(kPatience), 0);
    }
}

}  // namespace
}  // namespace e2e
