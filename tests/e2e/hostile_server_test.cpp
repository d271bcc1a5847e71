// A server that answers with whatever bytes it likes: endless, huge, nested,
// empty, full of control characters, not HTTP at all. Each file fails with its
// input kept or is written with clean text, the program stays small and goes
// on, and nothing it prints can steer a terminal.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/console.hpp"
#include "tests/e2e/inbox.hpp"
#include "tests/support/raw_server.hpp"

namespace e2e {
namespace {

using test_support::RawServer;

// Peak resident size that the program must stay under. Without a limit on
// replies, the endless ones alone would take gigabytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kPeakKib = 256 * 1024;  // shadow memory, and blocks held back after they are freed
#else
// 64 MiB, in KiB like the VmHWM value it is compared with.
constexpr long kPeakKib = 64 * 1024;
#endif

RawServer::Script json(const std::string& body, int status = 200, const std::string& headers = "") {
    return RawServer::send(RawServer::http_reply(status, body, headers));
}

// nested(2) is "[[]]". The rows use a depth of 100000, which makes about 200 kB: well under the 1
// MiB limit on replies, so it is the limit of 32 levels that has to refuse them.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An empty `reason` is what marks a row as a success, so a row fills one of the two last fields
// and leaves the other empty.
struct Row {
    std::string name;
    RawServer::Script script;
    std::string reason;   // the job fails, saying this...
    // Control characters are dropped and Unicode separators become line breaks. Of a colour
    // sequence only the escape byte goes, so "[31m" stays as plain text. Blank lines are removed
    // because one would end the cue in an SRT file.
    std::string written;  // ...or every cue is written as this
};

std::vector<Row> rows() {
    const std::string ok_head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
    const std::string gzip(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x29\x4a\xcc\x2b\xce\x49\x2c\x49\x4d"
        "\x09\x49\xad\x28\x51\xb2\x52\x72\xca\xcf\xcb\xca\x2f\x2d\x52\xaa\x05\x00\x5f\x4f\xb6\xe2"
        "\x1c\x00\x00\x00",
        48);  // {"translatedText":"Bonjour"}
    return {
        {"endless_chunked_body",
         RawServer::endless(ok_head + "Transfer-Encoding: chunked\r\n\r\n",
                            "4000\r\n" + std::string(0x4000, ' ') + "\r\n"),
         "la réponse du serveur dépasse 1 Mio", ""},
        {"endless_translation", RawServer::endless(ok_head + "\r\n{\"translatedText\":\"", std::string(65536, 'a')),
         "la réponse du serveur dépasse 1 Mio", ""},
        {"huge_announced_translation", json("{\"translatedText\":\"" + std::string(2 << 20, 'a') + "\"}"),
         "la réponse du serveur dépasse 1 Mio", ""},
        {"endless_headers", RawServer::endless("HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(100, 'x') + "\r\n"),
         "dépassent 64 Kio", ""},
        {"endless_header_line", RawServer::endless("HTTP/1.1 200 OK\r\nX-Filler: ", std::string(65536, 'x')),
         "dépassent 64 Kio", ""},
        {"endless_interim_replies", RawServer::endless("", "HTTP/1.1 102 Processing\r\n\r\n"), "dépassent 64 Kio", ""},
        {"endless_trickle", RawServer::endless(ok_head + "\r\n", " ", 5ms), "n'a pas répondu à temps", ""},
        {"deep_error", json("{\"error\":" + nested(100000) + "}", 500), "imbriqué sur plus de 32 niveaux", ""},
        {"deep_translation", json("{\"translatedText\":" + nested(100000) + "}"), "imbriqué sur plus de 32 niveaux",
         ""},
        {"empty_answer", json(R"({"translatedText":""})"), "avec une traduction vide pour « Hello »", ""},
        {"tags_only_answer", json(R"({"translatedText":"<i></i> <b>\u00a0</b>\n"})"), "traduction vide", ""},
        {"controls_and_separators",
         json(
             R"({"translatedText":"Bon\u0000jour\u001b[31m\u0007 !\u2028Salut\u0085\u007f\u009b2Jà\u2029tous\r\n\u000b\u000c"})"),
         "", "Bonjour[31m !\nSalut\n2Jà\ntous"},
        {"blank_lines", json(R"({"translatedText":"\n Un\n \u00a0\u3000\t\u200b\nDeux\r\n\r\n\n  Trois  \n"})"), "",
         " Un\nDeux\n  Trois  "},
        {"timing_line", json(R"({"translatedText":"Bonjour\n00:00:05,000 --> 00:00:06,000\nfin"})"),
         "la réponse du serveur contient une ligne de minutage", ""},
        {"escapes_in_error", json(R"({"error":"\u001b]0;pwned\u0007\u001b[2J\u001b[31mrouge\u009b1m"})", 400),
         "« \\x1b]0;pwned\\x07\\x1b[2J\\x1b[31mrouge\\u009b1m »", ""},
        {"long_error", json("{\"error\":\"" + std::string(500000, 'e') + "\"}", 400), "eeee…", ""},
        {"redirect",
         RawServer::send("HTTP/1.1 301 Moved Permanently\r\nLocation: https://example.invalid/translate\r\n"
                         "Content-Length: 0\r\nConnection: close\r\n\r\n"),
         "il redirige vers « https://example.invalid/translate », et les redirections ne sont pas suivies", ""},
        {"redirect_with_translation", json(R"({"translatedText":"Bonjour"})", 302, "Location: /ailleurs\r\n"),
         "il redirige vers « /ailleurs », et les redirections ne sont pas suivies", ""},
        {"error_status_with_translation", json(R"({"translatedText":"Bonjour"})", 503),
         "HTTP 503, un échec : son « translatedText » n'est pas pris pour une traduction", ""},
        {"interim_reply_only", RawServer::send("HTTP/1.1 102 Processing\r\n\r\n"), "réponse intermédiaire", ""},
        {"switching_protocols",
         RawServer::send(
             "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n\x81\x05hello"),
         "réponse intermédiaire", ""},
        {"not_http", RawServer::send("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"), "n'a pas répondu en HTTP/1.x", ""},
        {"http2_status_line", RawServer::send("HTTP/2 200\r\nContent-Length: 2\r\n\r\n{}"),
         "n'a pas répondu en HTTP/1.x", ""},
        {"gzip_not_asked_for", RawServer::send(RawServer::http_reply(200, gzip, "Content-Encoding: gzip\r\n")),
         "avec un contenu compressé (gzip) qui n'a pas été demandé", ""},
    };
}

// The same script answers the request for each cue, so both cues end up with the same text under
// their own timings.
std::string both_cues(const std::string& text) {
    return "1\n" + kTime + "\n" + text + "\n\n2\n" + kTime2 + "\n" + text + "\n\n";
}

bool holds_control_byte(const std::string& text) {
    // The cast matters where char is signed: the bytes of an accented letter would be negative
    // there, hence below 0x20, and French messages would count as control bytes. A tab does count;
    // a line feed does not, since it ends each message.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\n') || byte == 0x7F;
    });
}

// One process goes through every row, so damage or memory left by one reply would show in the
// later ones.
TEST_F(Inbox, NoServerReplyCanHurt) {
    RawServer raw;
    // Set before start(), so that the program talks to the raw server and not to the fixture's
    // usual one.
    url = raw.url();
    extra_args = {"--request_timeout", "2"};
    start();
    int failures = 0;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        raw.play(row.script);
        const std::string name = row.name + ".srt";
        if (row.reason.empty()) {
            write_file(in(name), kTwoCues);
            ASSERT_TRUE(translated(in(name))) << program->err();
            ASSERT_TRUE(removed(in(name)));
            EXPECT_EQ(read_file(output(row.name + "-fr.srt")), both_cues(row.written));
        } else {
            expect_failure(name, kTwoCues, row.reason);
            EXPECT_FALSE(exists(output(row.name + "-fr.srt")));
            ++failures;
        }
        // A normal file after each row shows that the program still works, whether the reply
        // before it was refused or accepted.
        raw.play(RawServer::translate);
        expect_translated("after_" + name);
    }
    // VmHWM is the highest resident size since the process began, so one reading at the end covers
    // all the rows.
    const long peak_kib = test_support::status_kib(program->pid(), "VmHWM");
    // A zero or negative reading would pass the upper bound without proving anything.
    EXPECT_GT(peak_kib, 0);
    EXPECT_LT(peak_kib, kPeakKib);

    const std::string err = program->err();
    // One line for each failed job and none for the successes; a line feed let through from a
    // reply would also upset this count.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), failures) << err;
    EXPECT_FALSE(holds_control_byte(err)) << err;
    EXPECT_FALSE(holds_control_byte(program->out())) << program->out();
    std::istringstream lines(err);
    // The long_error row sends 500000 characters, so its message has to be cut before it is
    // printed.
    for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 1000u) << line;
}

// A server whose connection breaks in the middle of its reply to any list of more than 8 texts: the batches go
// again in parts, and every cue gets its own translation.
TEST_F(Inbox, AConnectionThatBreaksOnLongListsIsMendedByParts) {
    RawServer raw;
    raw.play([](RawServer::Connection& connection) {
        const nlohmann::json q = nlohmann::json::parse(connection.request_body()).at("q");
        if (q.is_array() && q.size() > 8) {
            connection.send(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n"
                "{\"translatedText\":[\"FR ");
            return;
        }
        nlohmann::json out = nlohmann::json::array();
        for (const nlohmann::json& text : q.is_array() ? q : nlohmann::json::array({q}))
            out.push_back("FR " + text.get<std::string>());
        connection.send(
            RawServer::http_reply(200, nlohmann::json{{"translatedText", q.is_array() ? out : out[0]}}.dump()));
    });
    url = raw.url();
    extra_args = {"--batch_size", "16", "--retries", "1"};
    start();
    std::string film;
    std::string expected;
    for (int i = 1; i <= 30; ++i) {
        const std::string time =
            "00:00:" + std::to_string(10 + i) + ",000 --> 00:00:" + std::to_string(10 + i) + ",500";
        film += std::to_string(i) + "\n" + time + "\nCue " + std::to_string(i) + "\n\n";
        expected += std::to_string(i) + "\n" + time + "\nFR Cue " + std::to_string(i) + "\n\n";
    }
    write_file(in("film.srt"), film);
    ASSERT_TRUE(translated(in("film.srt"))) << program->err();
    EXPECT_EQ(read_file(output("film-fr.srt")), expected);
    ASSERT_TRUE(program->wait_for_stderr("le serveur a échoué sur 16 textes envoyés ensemble", kPatience))
        << program->err();
    const std::string err = program->err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A server that moves, recolours and turns around every cue it translates: the
// SubRip output shows its words and obeys none of it, but what the file read
// held itself (the {\\an8} of a cue, kept with --keep_formatting or sent along
// without it; the embedding of another).
TEST_F(Inbox, AServerCannotRestyleNorTurnSubRipCues) {
    const std::string hostile = "{\\pos(0,0)}{\\c&H0000FF&}\u202e";
    server.respond_with([&](const httplib::Request& request, httplib::Response& response) {
        const auto q = nlohmann::json::parse(request.body).at("q").get<std::string>();
        response.set_content(nlohmann::json{{"translatedText", hostile + "FR " + q + "\u2066"}}.dump(),
                             "application/json");
    });
    const std::string file = "1\n" + kTime + "\n{\\an8}En haut\n\n2\n" + kTime2 + "\n\u202bDroite\u202c\n\n";
    const std::string neutral = "(\\pos(0,0))(\\c&H0000FF&)";
    struct Mode {
        std::vector<std::string> args;
        std::string first;  // the first cue written
    };
    for (const Mode& mode :
         {Mode{{}, neutral + "FR {\\an8}En haut"}, Mode{{"--keep_formatting"}, "{\\an8}" + neutral + "FR En haut"}}) {
        SCOPED_TRACE(mode.args.empty() ? "sans --keep_formatting" : "--keep_formatting");
        program.reset();
        extra_args = mode.args;
        start();
        write_file(in("film.srt"), file);
        ASSERT_TRUE(translated(in("film.srt"))) << program->err();
        EXPECT_EQ(read_file(output("film-fr.srt")), "1\n" + kTime + "\n" + mode.first + "\n\n2\n" + kTime2 + "\n" +
                                                        neutral + "FR \u202bDroite\u202c\n\n");
        std::filesystem::remove(output("film-fr.srt"));
    }
}

TEST_F(Inbox, FileNamesAreShownEscaped) {
    start();
    // Escape, bell, line feed and a lone 0xE9, which is not valid UTF-8; Linux allows all of them
    // in a file name.
    const std::string odd = "\x1b]0;titre\x07 \n\xe9";
    write_file(in(odd + ".srt"), kTwoCues);
    ASSERT_TRUE(
        program->wait_for_stdout("Traduction de " + platform::display_path(in(odd + ".srt")) + " en ", kPatience))
        << program->out();
    // Escaping is for display: the output file keeps the raw bytes of the input's name.
    EXPECT_EQ(read_file(output(odd + "-fr.srt")), kTwoCuesTranslated);
    // The text is not UTF-8, which makes the job fail and brings the odd name into an error
    // message as well.
    write_file(in(odd + "-latin1.srt"), "1\n" + kTime + "\nCaf\xE9\n\n");
    ASSERT_TRUE(program->wait_for_stderr(
        "Échec de la traduction de " + platform::display_path(in(odd + "-latin1.srt")) + " : ", kPatience))
        << program->err();
    // Spelled out by hand because the waits above build their text with display_path(): if that
    // function stopped escaping, they could still match.
    EXPECT_NE(program->out().find("/\\x1b]0;titre\\x07 \\x0a\\xe9.srt en "), std::string::npos) << program->out();
    EXPECT_FALSE(holds_control_byte(program->out())) << program->out();
    EXPECT_FALSE(holds_control_byte(program->err())) << program->err();
}

}  // namespace
}  // namespace e2e
