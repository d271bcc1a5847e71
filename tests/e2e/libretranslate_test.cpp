// Against a server that refuses, limits and answers as LibreTranslate does,
// through the real binary: empty cues, a character limit shown or learned,
// batches of texts, statuses and keys.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/inbox.hpp"
#include "tests/support/libretranslate_server.hpp"

namespace e2e {
namespace {

using test_support::LibreTranslateOptions;
using test_support::LibreTranslateServer;

std::string cue(int n, const std::string& text) {
    return std::to_string(n) + "\n00:00:0" + std::to_string(n % 10) + ",000 --> 00:00:0" + std::to_string(n % 10) +
           ",900\n" + text + "\n\n";
}

class Strict : public Inbox {
protected:
    void serve(LibreTranslateOptions options) {
        lt = std::make_unique<LibreTranslateServer>(std::move(options));
        url = lt->url();
    }
    // Every text the server translated.
    std::vector<std::string> texts_translated() const {
        std::vector<std::string> texts;
        for (const auto& r : lt->requests())
            if (r.status == 200) texts.insert(texts.end(), r.q.begin(), r.q.end());
        return texts;
    }
    // Drops `name`, of `count` cues "Line 1"..., and expects each translated on its own cue.
    void expect_lines_translated(const std::string& name, int count) {
        write_file(in(name), lines(count));
        ASSERT_TRUE(translated(in(name))) << program->err();
        const std::string written = read_file(output(name.substr(0, name.size() - 4) + "-fr.srt"));
        for (int i = 1; i <= count; ++i) {
            const std::string expected = cue(i, "[fr] Line " + std::to_string(i));
            EXPECT_NE(written.find(expected), std::string::npos) << expected;
        }
    }
    static std::string lines(int count) {
        std::string srt;
        for (int i = 1; i <= count; ++i) srt += cue(i, "Line " + std::to_string(i));
        return srt;
    }
    // The program goes first: a connection it keeps alive would hold the server's stop.
    void TearDown() override { program.reset(); }
    std::unique_ptr<LibreTranslateServer> lt;
};

// The texts of the cues of a SubRip file, joined by spaces, with "[fr] " taken out:
// what a translation by pieces must give back whole and in order.
std::string words_of(const std::string& srt, bool translated) {
    std::string words;
    std::istringstream lines(srt);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.find("-->") != std::string::npos ||
            line.find_first_not_of("0123456789") == std::string::npos)
            continue;
        for (std::size_t at; translated && (at = line.find("[fr] ")) != std::string::npos;) line.erase(at, 5);
        words += (words.empty() ? "" : " ") + line;
    }
    return words;
}

TEST_F(Strict, EmptyCuesAreWrittenAsTheyAreInEveryMode) {
    serve({});
    // Cues without a word, among others, some of which make one sentence with --sentences.
    const std::vector<std::string> wordless = {cue(3, "   "), cue(4, "<i></i>"), cue(6, "{\\an8}"), cue(7, "- "),
                                               cue(9, "<font color=\"red\"></font>")};
    const std::string srt = cue(1, "Hello") + "2\n" + kTime2 + "\n\n\n" + wordless[0] + wordless[1] + cue(5, "Bye.") +
                            wordless[2] + wordless[3] + cue(8, "and so we go on") + wordless[4] +
                            cue(10, "with the story.");
    const std::vector<std::vector<std::string>> modes = {
        {}, {"--sentences"}, {"--keep_formatting"}, {"--batch_size", "8", "--parallel_requests", "2"}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.empty() ? "default" : mode[0]);
        const std::size_t before = lt->translate_requests();
        extra_args = mode;
        start();
        write_file(in("a.srt"), srt);
        ASSERT_TRUE(translated(in("a.srt"))) << program->err();
        const std::string written = read_file(output("a-fr.srt"));
        EXPECT_NE(written.find("2\n" + kTime2 + "\n\n\n"), std::string::npos) << written;
        EXPECT_NE(written.find("[fr] Hello"), std::string::npos) << written;
        // The formatting takes markup apart on its own terms; otherwise each is written as it is.
        if (mode.empty() || mode[0] != "--keep_formatting") {
            for (const std::string& as_it_is : wordless) {
                EXPECT_NE(written.find(as_it_is), std::string::npos) << written;
            }
        }
        EXPECT_EQ(lt->refused(), 0u);
        EXPECT_GT(lt->translate_requests(), before);
        for (const std::string& text : texts_translated()) EXPECT_NE(text.find_first_not_of(" "), std::string::npos);
        program->interrupt();
        program.reset();
    }
}

TEST_F(Strict, ALimitShownAtStartIsNeverPassed) {
    LibreTranslateOptions options;
    options.char_limit = 30;
    serve(options);
    extra_args = {"--sentences"};
    start();
    const std::string srt = cue(1, "This first sentence is long enough,") + cue(2, "and it goes on in this cue") +
                            cue(3, "before it ends here. And then another one starts right away.");
    write_file(in("long.srt"), srt);
    ASSERT_TRUE(translated(in("long.srt"))) << program->err();
    EXPECT_EQ(lt->refused(), 0u);
    EXPECT_EQ(lt->settings_requests(), 1u);
    EXPECT_LE(lt->longest_text(), 30u);
    EXPECT_EQ(words_of(read_file(output("long-fr.srt")), true), words_of(srt, false));
    EXPECT_EQ(program->err(), "");
}

TEST_F(Strict, ALimitRefusedOnceIsLearnedAndSaidOnce) {
    LibreTranslateOptions options;
    options.char_limit = 40;
    options.expose_settings = false;  // an older server, or one behind a proxy
    serve(options);
    extra_args = {"--parallel_requests", "2"};
    start();
    std::string srt;
    for (int i = 1; i <= 12; ++i)
        srt += cue(i, "Cue " + std::to_string(i) + " says something long. And it keeps on saying it.");
    write_file(in("a.srt"), srt);
    ASSERT_TRUE(translated(in("a.srt"))) << program->err();
    write_file(in("b.srt"), srt);
    ASSERT_TRUE(translated(in("b.srt"))) << program->err();
    EXPECT_EQ(lt->refused(), 2u);  // in each file, its longest text goes first, alone
    const std::string written = read_file(output("b-fr.srt"));
    EXPECT_NE(written.find("\n[fr] Cue 12 says something long. [fr] And it keeps on saying it.\n"), std::string::npos)
        << written;
    ASSERT_TRUE(program->wait_for_stderr("le serveur refuse les textes de plus de 40 caractères", kPatience))
        << program->err();
    const std::string err = program->err();
    EXPECT_EQ(err.find("caractères"), err.rfind("caractères")) << "said once: " << err;
}

TEST_F(Strict, BatchesGoAsListsAndAreHalvedWhenTooLong) {
    LibreTranslateOptions options;
    options.batch_limit = 5;
    serve(options);
    extra_args = {"--batch_size", "16", "--parallel_requests", "3"};
    start();
    expect_lines_translated("a.srt", 100);
    EXPECT_EQ(lt->refused(), 1u);  // a first batch goes alone
    std::size_t most = 0;
    for (const auto& r : lt->requests())
        if (r.status == 200) most = std::max(most, r.q.size());
    EXPECT_EQ(most, 5u);  // the limit that the refusal named
    ASSERT_TRUE(program->wait_for_stderr("le serveur refuse 16 textes dans une requête (il en accepte 5)", kPatience))
        << program->err();
    const std::string err = program->err();
    EXPECT_EQ(err.find("textes dans une requête"), err.rfind("textes dans une requête")) << err;
}

// A server whose model fails on one text, or on lists over 8 texts (a 500 with its generic words, however often it
// is asked): the batch goes again in parts; the film passes whole and right, or fails naming the one text.
TEST_F(Strict, ABatchTheServerFailsOnGoesAgainInParts) {
    LibreTranslateOptions options;
    options.failing_batch = 8;
    serve(options);
    extra_args = {"--batch_size", "32", "--parallel_requests", "2", "--retries", "1"};
    start();
    expect_lines_translated("a.srt", 100);
    ASSERT_TRUE(program->wait_for_stderr("le serveur a échoué sur 32 textes envoyés ensemble", kPatience))
        << program->err();
    const std::string err = program->err();
    EXPECT_EQ(err.find("textes envoyés ensemble"), err.rfind("textes envoyés ensemble")) << "said once: " << err;

    options.failing_batch = -1;
    options.translate = [](const std::string& text, const std::string& source, const std::string& target) {
        if (text == "Line 23") throw std::runtime_error("the model fails");
        return LibreTranslateServer::fake_translation(text, source, target);
    };
    lt->set_options(options);
    const std::size_t before = lt->translate_requests();
    expect_failure("b.srt", lines(40), "traduction du sous-titre 23 (n° 23 sur 40) « Line 23 » : ");
    EXPECT_FALSE(exists(output("b-fr.srt")));
    // The batches of 32 and 8 texts, and the parts of the first: a few more than twice its 5 levels of halves.
    EXPECT_LE(lt->translate_requests() - before, 2u * 2 + 2 * 5 + 2 + 1);
}

// The main road and sentences, as against the permissive server: a file dropped in,
// translated, reported, removed; a sentence over three cues sent as one and shared back.
TEST_F(Strict, TheRoadAndTheSentencesHoldAsBefore) {
    serve({});
    extra_args = {"--batch_size", "4"};
    start();
    write_file(in("Episode1.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("Episode1.srt"))) << program->err();
    EXPECT_TRUE(removed(in("Episode1.srt")));
    EXPECT_EQ(read_file(output("Episode1-fr.srt")), "1\n" + kTime + "\n[fr] Hello\n\n2\n" + kTime2 + "\n[fr] Bye\n\n");
    program.reset();

    extra_args = {"--sentences", "--batch_size", "4"};
    start();
    const std::string film = cue(1, "I think that") + cue(2, "we should go") + cue(3, "home now.") + cue(4, "Yes.");
    write_file(in("film.srt"), film);
    ASSERT_TRUE(translated(in("film.srt"))) << program->err();
    const std::vector<test_support::TranslateRecord> requests = lt->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().q, (std::vector<std::string>{"I think that we should go home now.", "Yes."}));
    EXPECT_EQ(words_of(read_file(output("film-fr.srt")), true), "I think that we should go home now. Yes.");
    EXPECT_EQ(program->err(), "");
}

// A batch answered with a list of the wrong length fails clearly, and no cue gets another's text.
TEST_F(Inbox, AListOfTheWrongLengthIsNeverShifted) {
    server.respond_with(FakeLibreTrad::reply(200, R"({"translatedText":["Un","Deux"]})"));
    extra_args = {"--batch_size", "4"};
    start();
    expect_failure("a.srt", cue(1, "One") + cue(2, "Two") + cue(3, "Three"),
                   "avec 2 traductions pour 3 textes envoyés ensemble");
    EXPECT_FALSE(exists(output("a-fr.srt")));
}

TEST_F(Strict, AMissingKeyIsNamedAsSuch) {
    LibreTranslateOptions options;
    options.key_mode = LibreTranslateOptions::KeyMode::key_required;
    options.get_api_key_link = "https://cles.example/demande";
    options.valid_keys = {"bonne-cle"};
    serve(options);
    start();
    expect_failure("a.srt", kTwoCues,
                   "aucune n'est donnée ; mettez-la sur la première ligne d'un fichier donné par "
                   "--api_key_file FICHIER");
    EXPECT_NE(program->err().find("« https://cles.example/demande »"), std::string::npos) << program->err();
}

TEST_F(Strict, AnErrorStatusIsNeverATranslationNorRemembered) {
    const test_support::TempDir state;
    const std::string memory = (state / "memory.sqlite");
    server.respond_with(FakeLibreTrad::reply(500, R"({"error":"boom","translatedText":"Bonjour"})"));
    extra_args = {"--memory", memory};
    start();
    expect_failure("a.srt", kTwoCues, "HTTP 500 sans traduction, avec l'erreur : « boom »");
    program.reset();
    serve({});
    extra_args.push_back("--existing");
    start();
    ASSERT_TRUE(translated(in("a.srt"))) << program->err();
    EXPECT_EQ(read_file(output("a-fr.srt")), "1\n" + kTime + "\n[fr] Hello\n\n2\n" + kTime2 + "\n[fr] Bye\n\n");
}

// Every real file of the corpus that is read is translated whole, in each mode,
// with no request refused, or, against a limit of 80 characters that the server
// does not show, with at most a few.
struct Mode {
    std::string name;
    std::vector<std::string> args;
    int char_limit;
    std::size_t most_refused;  // for each file
};

// Named in the test's messages by its name, not its bytes.
void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

class Corpus : public Strict, public testing::WithParamInterface<Mode> {};

std::vector<std::filesystem::path> corpus_files() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path root = std::filesystem::path(SRT_CORPUS_DIR).parent_path();
    if (!std::filesystem::exists(root)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() &&
            (extension == ".srt" || extension == ".vtt" || extension == ".ass" || extension == ".ssa"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_P(Corpus, EveryFileReadIsTranslatedWhole) {
    const std::vector<std::filesystem::path> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus beside the checkout";
    LibreTranslateOptions options;
    options.char_limit = GetParam().char_limit;
    options.expose_settings = false;
    serve(options);
    extra_args = {"--formats", "srt,vtt,ass", "--input_encoding", "auto", "--lenient"};
    extra_args.insert(extra_args.end(), GetParam().args.begin(), GetParam().args.end());
    start();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string extension = files[i].extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(in("f" + std::to_string(i) + extension));
        std::ifstream from(files[i], std::ios::binary);
        std::ostringstream bytes;
        bytes << from.rdbuf();
        write_file(names.back(), bytes.str());
    }
    std::size_t translated_files = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        // Each film in turn, a bound on each and not a time: under the sanitizers, with other tests at once
        // on two processors, a film of a few hundred cues cut for the server's limit may take ten seconds.
        const bool done = eventually(
            [&] {
                return program->out().find("Traduction de " + names[i] + " en ") != std::string::npos ||
                       program->err().find("Échec de la traduction de " + names[i] + " : ") != std::string::npos;
            },
            60s);
        ASSERT_TRUE(done) << program->err();
        if (program->out().find("Traduction de " + names[i] + " en ") != std::string::npos) ++translated_files;
    }
    // A file may fail for its reading, never for the server.
    std::istringstream err(program->err());
    for (std::string line; std::getline(err, line);)
        if (line.starts_with("Échec")) {
            EXPECT_EQ(line.find("serveur"), std::string::npos) << line;
        }
    EXPECT_GT(translated_files, files.size() * 3 / 4);
    EXPECT_LE(lt->refused(), GetParam().most_refused * files.size());
    if (GetParam().char_limit > 0) {
        EXPECT_LE(lt->longest_text(), static_cast<std::size_t>(GetParam().char_limit));
    }
}

// Against a limit of 80 characters that the server does not show, a film is
// refused a few requests at most, whatever the mode, each in a run of its own.
TEST_F(Strict, AFilmIsRefusedAFewRequestsAtMostByALimitItWasNotShown) {
    const std::filesystem::path root = std::filesystem::path(SRT_CORPUS_DIR).parent_path();
    const std::vector<std::string> films = {
        "srt/gsantiago__subtitle.js/LaLaLand.srt", "srt/dagronf__SwiftSubtitles/zorro.srt",
        "vtt/gsantiago__subtitle.js/ManOfSteel.vtt", "ass/Vodes__muxtools-test-data/ATRI 03 - Dialogue.ass"};
    if (!std::filesystem::exists(root / films[0])) GTEST_SKIP() << "no corpus beside the checkout";
    const std::vector<std::vector<std::string>> modes = {
        {},
        {"--sentences", "--batch_size", "8", "--parallel_requests", "4"},
        {"--keep_formatting", "--parallel_requests", "4"}};
    std::size_t refused = 0;
    for (const std::string& film : films) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(film + (mode.empty() ? "" : " " + mode[0]));
            LibreTranslateOptions options;
            options.char_limit = 80;
            options.expose_settings = false;
            serve(options);
            extra_args = {"--formats", "srt,vtt,ass"};
            extra_args.insert(extra_args.end(), mode.begin(), mode.end());
            start();
            std::ifstream from(root / film, std::ios::binary);
            std::ostringstream bytes;
            bytes << from.rdbuf();
            const std::string name = in("film" + std::filesystem::path(film).extension().string());
            write_file(name, bytes.str());
            ASSERT_TRUE(translated(name)) << program->err();
            EXPECT_LE(lt->refused(), 3u);
            refused += lt->refused();
            program.reset();
            std::filesystem::remove_all(out.path());
            std::filesystem::create_directory(out.path());
        }
    }
    EXPECT_GT(refused, 0u) << "no film met the limit";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Corpus,
    testing::Values(Mode{"default", {}, -1, 0}, Mode{"sentences", {"--sentences"}, -1, 0},
                    Mode{"keep_formatting", {"--keep_formatting"}, -1, 0},
                    Mode{"batches", {"--sentences", "--batch_size", "16", "--parallel_requests", "4"}, -1, 0},
                    Mode{"limit", {}, 80, 3}, Mode{"limit_sentences", {"--sentences", "--batch_size", "8"}, 80, 3},
                    Mode{"limit_formatting", {"--keep_formatting", "--parallel_requests", "2"}, 80, 3}),
    [](const testing::TestParamInfo<Mode>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
