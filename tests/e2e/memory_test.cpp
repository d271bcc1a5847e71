// The translation memory through the real binary: nothing asked twice, nothing
// received lost, and a memory file in any state never costs a subtitle.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "tests/e2e/inbox.hpp"
#include "tests/support/database.hpp"
#include "tests/support/mount.hpp"

namespace e2e {
namespace {

using test_support::sql_value;

// Cues "<word> 1" to "<word> N", two seconds apart, each ending its sentence
// except every third, which runs on into the next one.
std::string film(int cues, const std::string& word = "Line") {
    std::string text;
    for (int i = 1; i <= cues; ++i) {
        char timing[64];
        std::snprintf(timing, sizeof timing, "00:%02d:%02d,000 --> 00:%02d:%02d,500", i * 2 / 60, i * 2 % 60,
                      i * 2 / 60, i * 2 % 60 + 1);
        text += std::to_string(i) + "\n" + timing + "\n" + word + " number " + std::to_string(i) +
                (i % 3 == 0 ? " and" : ".") + "\n\n";
    }
    return text;
}

// The answers a server gives in the order it is asked; then, from the n-th, something else.
FakeLibreTrad::Responder first_then(int answered, FakeLibreTrad::Responder after) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [calls, answered, after](const httplib::Request& request, httplib::Response& response) {
        if (calls->fetch_add(1) < answered) return FakeLibreTrad::translate_with_prefix(request, response);
        after(request, response);
    };
}

class Memory : public Inbox {
protected:
    std::string memory() const { return state / (folder + "/memory.sqlite"); }

    // Starts the program with the memory and these options.
    void start_with(std::vector<std::string> options) {
        extra_args = {"--memory", memory()};
        extra_args.insert(extra_args.end(), options.begin(), options.end());
        start();
    }
    void stop() {
        program->interrupt();
        ASSERT_EQ(program->wait_exit(kPatience), 0) << program->err();
        program->drain();  // all it printed can be read
    }
    std::size_t requests() const { return server.requests().size(); }
    std::size_t rows() const { return std::stoul(sql_value(memory(), "SELECT count(*) FROM translations")); }
    // Drops `content` as `name` and waits for its time report.
    void translate(const std::string& name, const std::string& content) {
        write_file(in(name), content);
        ASSERT_TRUE(translated(in(name))) << program->out() << program->err();
        ASSERT_TRUE(removed(in(name)));
    }
    // What a run without memory makes of `content` with these options, against the same server.
    std::string clean_run(const std::string& content, const std::vector<std::string>& options) {
        test_support::TempDir clean_in, clean_out;
        std::vector<std::string> args = {"--watch_folder",      clean_in.path().string(),
                                         "--output_folder",     clean_out.path().string(),
                                         "--libretrad_api_url", server.url(),
                                         "--source_lang",       "en",
                                         "--target_lang",       "fr"};
        args.insert(args.end(), options.begin(), options.end());
        test_support::Program clean(args);
        EXPECT_TRUE(clean.wait_until_watching());
        write_file(clean_in / "film.srt", content);
        EXPECT_TRUE(clean.wait_for_stdout("Traduction de ", kPatience)) << clean.err();
        EXPECT_EQ(clean.out().find("Mémoire"), std::string::npos);
        return read_file(clean_out / "film-fr.srt");
    }
    int memory_warnings() const { return test_support::count_lines_with(program->err(), "mémoire de traduction"); }

    // Translates `content` as `name` and expects what the fake server makes of it.
    void expect_translated_film(const std::string& name, const std::string& content) {
        translate(name, content);
        std::string expected = content;
        for (std::size_t at = 0; (at = expected.find(" number ", at)) != std::string::npos; at += 11) {
            const std::size_t line = expected.rfind('\n', at) + 1;
            expected.insert(line, "FR ");
        }
        EXPECT_EQ(read_file(output(name.substr(0, name.size() - 4) + "-fr.srt")), expected);
    }

    test_support::TempDir state;
    std::string folder = "srt-inbox";  // where the memory is, in `state`
};

TEST_F(Memory, ASecondTranslationSendsNothingAndAnotherKeyIsAskedAgain) {
    const std::string content = film(6) + "7\n00:01:00,000 --> 00:01:01,000\nLine number 1.\n\n";  // 6 texts
    start_with({});
    translate("a.srt", content);
    EXPECT_EQ(requests(), 6u);
    EXPECT_EQ(program->out().find("Mémoire"), std::string::npos) << program->out();
    translate("b.srt", content);
    EXPECT_EQ(requests(), 6u);
    EXPECT_EQ(read_file(output("b-fr.srt")), read_file(output("a-fr.srt")));
    EXPECT_TRUE(program->wait_for_stdout(
        "Mémoire de traduction pour " + in("b.srt") + " : 6 textes sur 6 déjà traduits, aucun demandé au serveur.",
        kPatience))
        << program->out();
    EXPECT_EQ(program->err(), "");
    struct stat file {};
    ASSERT_EQ(::stat(memory().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    stop();

    // Another target, or another address of the same server, is another key.
    struct Case {
        std::vector<std::string> options;
        std::size_t asked;
        std::string line;
    };
    const std::string same_server = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/translate";
    const std::vector<Case> cases = {
        {{"--target_lang", "fr,de"}, 6, "6 textes sur 12 déjà traduits, 6 demandés au serveur."},
        {{"--target_lang", "de", "--max_line_length", "10"}, 0, "6 textes sur 6 déjà traduits, aucun demandé"},
        {{"--libretrad_api_url", same_server}, 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.at(1));
        const std::size_t before = requests();
        start_with(c.options);
        translate("c.srt", content);
        stop();
        EXPECT_EQ(requests() - before, c.asked);
        if (c.line.empty())
            EXPECT_EQ(program->out().find("Mémoire"), std::string::npos);
        else
            EXPECT_NE(program->out().find(c.line), std::string::npos) << program->out();
    }
}

// The server goes down a third of the way through a film: once it is back, the
// retry sends only what was not answered, and writes what a clean run writes.
TEST_F(Memory, AFilmTriedAgainAfterAnOutageAsksOnlyWhatWasNotAnswered) {
    const std::string content = film(45);
    const std::vector<std::string> layout = {"--sentences", "--max_line_length", "16", "--parallel_requests", "3"};
    const std::string expected = clean_run(content, layout);
    const std::size_t texts = requests();
    ASSERT_GT(texts, 20u);
    server.respond_with(first_then(12, FakeLibreTrad::reply(503, R"({"error":"shutting down"})")));
    start_with(layout);
    write_file(in("film.srt"), content);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("film.srt"), kPatience)) << program->err();
    EXPECT_EQ(rows(), 12u);  // every answer, and no failure

    server.respond_with(FakeLibreTrad::translate_with_prefix);
    const std::size_t before = requests();
    write_file(in("film.srt"), content);  // as a user would touch it
    ASSERT_TRUE(translated(in("film.srt"))) << program->out() << program->err();
    EXPECT_EQ(requests() - before, texts - 12);
    EXPECT_EQ(read_file(output("film-fr.srt")), expected);
    EXPECT_TRUE(program->wait_for_stdout(" : 12 textes sur " + std::to_string(texts) + " déjà traduits, " +
                                             std::to_string(texts - 12) + " demandés au serveur.",
                                         kPatience))
        << program->out();
    EXPECT_EQ(memory_warnings(), 0) << program->err();
}

// Killed in the middle of a film, the program has kept every answer it received.
TEST_F(Memory, AKillLosesNoAnswerReceived) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    server.respond_with(first_then(5, [release](const httplib::Request& request, httplib::Response& response) {
        for (int i = 0; i < 2000 && !release->load(); ++i) std::this_thread::sleep_for(5ms);
        FakeLibreTrad::translate_with_prefix(request, response);
    }));
    start_with({});
    write_file(in("film.srt"), film(20));
    ASSERT_TRUE(eventually([&] { return requests() >= 6; }));  // five answered, the sixth waits
    program->send(SIGKILL);
    ASSERT_EQ(program->wait_exit(kPatience), -SIGKILL);
    program.reset();
    EXPECT_EQ(rows(), 5u);
    EXPECT_EQ(sql_value(memory(), "SELECT count(*) FROM translations WHERE translation = 'FR ' || text"), "5");

    release->store(true);
    server.respond_with(FakeLibreTrad::translate_with_prefix);
    const std::size_t before = requests();
    start_with({"--existing"});
    ASSERT_TRUE(translated(in("film.srt"))) << program->out() << program->err();
    EXPECT_EQ(requests() - before, 15u);
    std::string expected = film(20);
    for (std::size_t at = 0; (at = expected.find("Line number", at)) != std::string::npos; at += 14)
        expected.insert(at, "FR ");
    EXPECT_EQ(read_file(output("film-fr.srt")), expected);
}

// A damaged memory is renamed aside, whole, and a new one started: the film is translated all the same.
TEST_F(Memory, ADamagedMemoryIsSetAsideAndANewOneStarted) {
    struct Case {
        std::string name;
        std::function<void()> damage;
    };
    const std::vector<Case> cases = {
        {"not_a_database",
         [this] {
             std::string text;
             for (int i = 0; i < 500; ++i) text += "Ceci n'est pas une base de données.\n";
             write_file(memory(), text);
         }},
        {"torn_pages",
         [this] {
             start_with({});
             translate("torn.srt", film(300, "Torn"));
             stop();
             std::fstream file(memory(), std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(3 * 4096);
             file << std::string(8192, 'X');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder = c.name;
        std::filesystem::create_directories(state / folder);
        c.damage();
        const std::string damaged = read_file(memory());
        start_with({});
        ASSERT_TRUE(program->wait_for_stderr("endommagée", kPatience)) << program->err();
        EXPECT_NE(program->err().find("mise de côté sous " + memory() + ".endommagee-"), std::string::npos)
            << program->err();
        const std::size_t before = requests();
        expect_translated_film("x.srt", film(3, "Gamma"));
        expect_translated_film("y.srt", film(3, "Gamma"));
        EXPECT_EQ(requests() - before, 3u);  // the new memory serves the second
        EXPECT_EQ(memory_warnings(), 1) << program->err();
        std::size_t aside = 0;
        for (const std::string& name : list_dir(state / folder))
            if (name.starts_with("memory.sqlite.endommagee-") && !name.ends_with("-wal")) {
                ++aside;
                EXPECT_EQ(read_file(state / (folder + "/" + name)), damaged);
            }
        EXPECT_EQ(aside, 1u);
        stop();
    }
}

// A memory that cannot be written is still asked, and says so once.
TEST_F(Memory, AReadOnlyMemoryIsStillAsked) {
    folder = "read_only";
    std::filesystem::create_directories(state / folder);
    std::unique_ptr<test_support::TmpfsMount> mount;
    if (::geteuid() == 0) {  // permissions do not stop root: a read-only file system does
        mount = std::make_unique<test_support::TmpfsMount>(state / folder, 1 << 20);
        if (!mount->mounted()) GTEST_SKIP() << mount->why_not();
    }
    start_with({});
    expect_translated_film("known.srt", film(6));
    stop();
    if (mount) {
        if (!mount->remount_read_only()) GTEST_SKIP() << "cannot remount read-only";
    } else {
        ::chmod(memory().c_str(), 0400);
        ::chmod((state / folder).c_str(), 0500);
    }
    const std::size_t before = requests();
    start_with({});
    ASSERT_TRUE(program->wait_for_stderr("lecture seule", kPatience)) << program->err();
    expect_translated_film("again.srt", film(6));
    expect_translated_film("new.srt", film(2, "New"));
    EXPECT_EQ(requests() - before, 2u);
    EXPECT_EQ(memory_warnings(), 1) << program->err();
    stop();
    ::chmod((state / folder).c_str(), 0700);
}

// Another program holds the memory's lock for longer than the wait: the film goes on without it.
TEST_F(Memory, ALockedMemoryIsWaitedForThenDoneWithout) {
    start_with({});
    expect_translated_film("known.srt", film(3));
    test_support::HeldLock lock(memory());
    ASSERT_TRUE(lock.held());
    const std::size_t before = requests();
    expect_translated_film("while_locked.srt", film(4, "Locked"));
    EXPECT_TRUE(program->wait_for_stderr("verrouillée trop longtemps", kPatience)) << program->err();
    expect_translated_film("known_while_locked.srt", film(3));  // reading goes on
    EXPECT_EQ(requests() - before, 4u);
    lock.release();
    expect_translated_film("after.srt", film(4, "After"));
    EXPECT_EQ(rows(), 7u);
    EXPECT_EQ(memory_warnings(), 1) << program->err();
    stop();

    // Locked as the program starts: it starts at once, and reads what it knows.
    test_support::HeldLock at_start(memory());
    ASSERT_TRUE(at_start.held());
    const std::size_t known = requests();
    start_with({});
    expect_translated_film("known_at_start.srt", film(4, "After"));
    EXPECT_EQ(requests(), known);
    EXPECT_EQ(program->err(), "");
}

// The memory's disk fills up in the middle of a film: the film is written all the same.
TEST_F(Memory, AFullDiskStopsTheMemoryNotTheFilm) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    folder = "full";
    std::filesystem::create_directories(state / folder);
    test_support::TmpfsMount mount(state / folder, 64 * 1024);
    if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
    start_with({"--parallel_requests", "4"});
    expect_translated_film("long.srt", film(150, std::string(500, 'w')));
    EXPECT_TRUE(program->wait_for_stderr("disque plein", kPatience)) << program->err();
    EXPECT_EQ(memory_warnings(), 1) << program->err();
    stop();
}

// On a terminal, the progress line says how many cues came from the memory.
TEST_F(Memory, TheProgressLineCountsTheCuesFromMemory) {
    extra_args = {"--memory", memory()};
    program = std::make_unique<test_support::Program>(arguments(), test_support::Launch{.stderr_on_terminal = true});
    ASSERT_TRUE(program->wait_until_watching());
    translate("first.srt", film(20));
    server.respond_with(FakeLibreTrad::translate_after(40ms));
    translate("second.srt", film(30));  // its first twenty cues are known
    EXPECT_TRUE(program->wait_for_stderr("/30 sous-titres (dont 20 de la mémoire), ", kPatience)) << program->err();
    EXPECT_EQ(program->err().find("/20 sous-titres (dont"), std::string::npos) << program->err();
}

// Two programs, two folders, one memory: both work at once, and each then finds what the other was told.
TEST_F(Memory, TwoProgramsShareOneMemory) {
    server.respond_with(FakeLibreTrad::translate_after(2ms));
    start_with({"--parallel_requests", "4"});
    test_support::TempDir other_in, other_out;
    test_support::Program other({"--watch_folder", other_in.path().string(), "--output_folder",
                                 other_out.path().string(), "--libretrad_api_url", server.url(), "--source_lang", "en",
                                 "--target_lang", "fr", "--memory", memory(), "--parallel_requests", "4"});
    ASSERT_TRUE(other.wait_until_watching());
    write_file(in("a.srt"), film(60, "Alpha"));
    write_file(other_in / "b.srt", film(60, "Beta"));
    ASSERT_TRUE(translated(in("a.srt"))) << program->err();
    ASSERT_TRUE(other.wait_for_stdout("Traduction de ", kPatience)) << other.err();
    EXPECT_EQ(rows(), 120u);
    const std::size_t before = requests();
    write_file(in("b.srt"), film(60, "Beta"));
    write_file(other_in / "a.srt", film(60, "Alpha"));
    ASSERT_TRUE(translated(in("b.srt"))) << program->err();
    ASSERT_TRUE(other.wait_for_stdout("Traduction de ", kPatience, 2)) << other.err();
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(read_file(output("b-fr.srt")), read_file(other_out / "b-fr.srt"));
    EXPECT_EQ(read_file(output("a-fr.srt")), read_file(other_out / "a-fr.srt"));
    EXPECT_EQ(program->err() + other.err(), "");
}

}  // namespace
}  // namespace e2e
