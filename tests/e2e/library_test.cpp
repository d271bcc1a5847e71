// A media library: the command for files, outputs beside their inputs (--in_place),
// names that two inputs share, and a state folder that cannot be used.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

using test_support::Finished;
using test_support::Launch;
using test_support::Program;

const std::string kOther = "1\n" + kTime + "\nOther\n\n";
const std::string kOtherTranslated = "1\n" + kTime + "\nFR Other\n\n";

// Sets a file's modification time `seconds` in the past: a user's file older than its neighbours.
void age(const std::string& path, int seconds) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec - seconds, info.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class Library : public Inbox {
protected:
    std::vector<std::string> server_args() const {
        return {"--libretrad_api_url", server.url(), "--source_lang", "en", "--target_lang", "fr"};
    }
    Launch with_state() const {
        Launch with = launch;
        with.environment.push_back("XDG_STATE_HOME=" + state.path().string());
        return with;
    }
    // The command for files, run to its end.
    Finished run_files(std::vector<std::string> args) const {
        std::vector<std::string> all = server_args();
        all.insert(all.end(), args.begin(), args.end());
        return test_support::run_to_end(all, 20s, with_state());
    }
    // Watches the folder as a library, with the Plex pattern.
    void start_in_place(std::vector<std::string> more = {}) {
        std::vector<std::string> all = server_args();
        for (const std::string& arg : {std::string("--watch_folder"), watch.path().string(), std::string("--in_place"),
                                       std::string("--name_pattern"), std::string("{title}.{lang}{flags}.{ext}")})
            all.push_back(arg);
        all.insert(all.end(), more.begin(), more.end());
        program = std::make_unique<Program>(all, with_state());
        ASSERT_TRUE(program->wait_until_watching()) << program->err();
    }
    // The server holds back the answers to texts holding "slow" until the flag returned is set (4 s at most).
    std::shared_ptr<std::atomic<bool>> slow_server() {
        auto over = std::make_shared<std::atomic<bool>>(false);
        server.respond_with([over](const httplib::Request& request, httplib::Response& response) {
            if (request.body.find("slow") != std::string::npos)
                for (int i = 0; i < 800 && !over->load(); ++i) std::this_thread::sleep_for(5ms);
            FakeLibreTrad::translate_with_prefix(request, response);
        });
        return over;
    }
    void stop() {
        program->interrupt();
        ASSERT_EQ(program->wait_exit(kPatience), 0) << program->err();
        program.reset();
    }
};

// Each named file is translated beside itself and kept, whatever its name holds.
TEST_F(Library, FilesAreTranslatedBesideThemselvesAndKept) {
    const std::vector<std::string> names = {"plain.srt", "with space.srt", "new\nline.srt", "bad\xff\xfe.srt"};
    std::vector<std::string> args;
    for (const std::string& name : names) {
        write_file(in(name), kTwoCues);
        args.push_back(in(name));
    }
    const Finished run = run_files(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& name : names) {
        EXPECT_EQ(read_file(in(name)), kTwoCues) << name;
        EXPECT_EQ(read_file(in(name.substr(0, name.size() - 4) + "-fr.srt")), kTwoCuesTranslated) << name;
    }
    EXPECT_EQ(list_dir(watch.path()).size(), 2 * names.size());
    EXPECT_EQ(test_support::count_lines_with(run.out, "Traduction de "), 4) << run.out;
}

// Status 1 when any file fails, each failure on its line, the others translated all the same; 2 for a wrong command.
TEST_F(Library, TheStatusSaysWhetherEveryFileGotEveryOutput) {
    write_file(in("good.srt"), kTwoCues);
    write_file(in("empty.srt"), "no cue at all\n");
    write_file(in("notes.txt"), kTwoCues);
    ASSERT_EQ(::mkdir(in("folder.srt").c_str(), 0755), 0);
    const Finished run =
        run_files({in("missing.srt"), in("empty.srt"), in("notes.txt"), in("folder.srt"), in("good.srt")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(read_file(in("good-fr.srt")), kTwoCuesTranslated);
    for (const std::string name : {"missing.srt", "empty.srt", "notes.txt", "folder.srt"}) {
        EXPECT_NE(run.err.find("Échec de la traduction de " + in(name) + " : "), std::string::npos) << run.err;
    }
    EXPECT_NE(run.err.find("format pris"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(in("empty.srt")), "no cue at all\n");

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--watch_folder", watch.path().string(), in("good.srt")},
          std::vector<std::string>{"--in_place", "--output_folder", out.path().string(), in("good.srt")},
          std::vector<std::string>{"--retries", "99", in("good.srt")}, std::vector<std::string>{""}}) {
        const Finished usage = run_files(wrong);
        EXPECT_EQ(usage.status, 2) << usage.err;
        EXPECT_NE(usage.err.find("Usage : srt-inbox"), std::string::npos) << usage.err;
    }
}

// With --output_folder, the outputs go there; two inputs of one name in two
// folders would give one output: the second is refused, the first's output stays.
TEST_F(Library, TwoInputsOfOneOutputNameNeverReplaceEachOther) {
    ASSERT_EQ(::mkdir(in("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(in("b").c_str(), 0755), 0);
    write_file(in("a/X.srt"), kTwoCues);
    write_file(in("b/X.srt"), kOther);
    const Finished run = run_files({"--output_folder", out.path().string(), in("a/X.srt"), in("b/X.srt")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(read_file(output("X-fr.srt")), kTwoCuesTranslated);
    EXPECT_NE(run.err.find("Échec de la traduction de " + in("b/X.srt") + " : "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("elle vient d'être écrite pour " + in("a/X.srt")), std::string::npos) << run.err;
    EXPECT_EQ(read_file(in("b/X.srt")), kOther);

    // Under the Plex pattern, "Film.en.srt" and "Film.srt" both make "Film.fr.srt":
    // the first keeps it, in this run and in the next, while it is there.
    write_file(in("Film.en.srt"), kTwoCues);
    write_file(in("Film.srt"), kOther);
    const std::vector<std::string> plex = {"--name_pattern", "{title}.{lang}{flags}.{ext}"};
    std::vector<std::string> both = plex;
    both.insert(both.end(), {in("Film.en.srt"), in("Film.srt")});
    EXPECT_EQ(run_files(both).status, 1);
    std::vector<std::string> second = plex;
    second.push_back(in("Film.srt"));
    const Finished again = run_files(second);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("c'est la traduction de " + in("Film.en.srt")), std::string::npos) << again.err;
    EXPECT_EQ(read_file(in("Film.fr.srt")), kTwoCuesTranslated);
}

// A file srt-inbox did not write is never replaced; one it wrote for the same input is.
TEST_F(Library, AUsersOwnFileIsNeverOverwritten) {
    write_file(in("mine-fr.srt"), "my own translation\n");
    write_file(in("mine.srt"), kTwoCues);
    const Finished refused = run_files({in("mine.srt")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("n'a pas été écrit par srt-inbox"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(in("mine-fr.srt")), "my own translation\n");

    write_file(in("ours.srt"), kTwoCues);
    ASSERT_EQ(run_files({in("ours.srt")}).status, 0);
    char mark[4096];
    const ssize_t size = ::getxattr(in("ours-fr.srt").c_str(), "user.srt-inbox.source", mark, sizeof mark);
    ASSERT_GT(size, 0);
    EXPECT_EQ(std::string(mark, static_cast<std::size_t>(size)), in("ours.srt"));
    write_file(in("ours.srt"), kOther);
    const Finished again = run_files({in("ours.srt")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(in("ours-fr.srt")), kOtherTranslated);
}

// A stop during the command lets the file in progress finish whole, leaves the
// others untried, and ends with status 1 and nothing partial anywhere.
TEST_F(Library, AStopEndsTheCommandCleanly) {
    const auto over = slow_server();
    write_file(in("slow.srt"), "1\n" + kTime + "\nslow\n\n");
    write_file(in("next.srt"), kTwoCues);
    std::vector<std::string> args = server_args();
    args.insert(args.end(), {in("slow.srt"), in("next.srt")});
    Program run(args, with_state());
    ASSERT_TRUE(eventually([&] {
        const auto requests = server.requests();
        return !requests.empty() && requests.back().body.find("slow") != std::string::npos;
    }));
    run.send(SIGTERM);
    ASSERT_TRUE(run.wait_signal_taken(SIGTERM, kPatience));
    *over = true;
    EXPECT_EQ(run.wait_exit(kPatience), 1) << run.err();
    run.drain();
    EXPECT_NE(run.err().find("Arrêt demandé"), std::string::npos) << run.err();
    EXPECT_NE(run.err().find("les fichiers restants ne sont pas traduits"), std::string::npos) << run.err();
    EXPECT_EQ(list_dir(watch.path()), (std::set<std::string>{"slow.srt", "slow-fr.srt", "next.srt"}));
    EXPECT_EQ(read_file(in("slow-fr.srt")), "1\n" + kTime + "\nFR slow\n\n");
}

// --in_place: outputs beside their inputs, inputs kept; the outputs, names of
// outputs and other languages are never taken; a restart takes nothing twice;
// a newer input is translated again, its output replaced.
TEST_F(Library, InPlaceTranslatesEachInputOnce) {
    write_file(in("Zorro.en.srt"), kTwoCues);
    write_file(in("Odd \n\xff.en.srt"), kOther);
    write_file(in("Zorro.de.srt"), kOther);     // another language
    write_file(in("Other.fr.srt"), kOther);     // a name of an output, not srt-inbox's
    write_file(in("Show.es.sdh.srt"), kOther);  // another language, with a flag
    start_in_place({"--existing"});
    ASSERT_TRUE(program->wait_for_stderr("2 fichiers dans une autre langue que « en »", kPatience)) << program->err();
    ASSERT_TRUE(translated(in("Zorro.en.srt"))) << program->err();
    ASSERT_TRUE(quiet_sentinel_translated());
    EXPECT_EQ(read_file(in("Zorro.fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(read_file(in("Odd \n\xff.fr.srt")), kOtherTranslated);
    EXPECT_EQ(read_file(in("Zorro.en.srt")), kTwoCues);
    EXPECT_EQ(read_file(in("Other.fr.srt")), kOther);
    EXPECT_EQ(test_support::count_lines_with(program->out(), "Nouveau srt détecté"), 3) << program->out();
    stop();

    start_in_place({"--existing"});
    ASSERT_TRUE(program->wait_for_stderr("3 fichiers déjà traduits ne sont pas repris", kPatience)) << program->err();
    ASSERT_TRUE(quiet_sentinel_translated("zz-second.srt"));
    EXPECT_EQ(program->out().find("Zorro"), std::string::npos) << program->out();

    write_file(in("Zorro.en.srt"), kOther);  // newer than its output
    ASSERT_TRUE(translated(in("Zorro.en.srt"))) << program->err();
    EXPECT_EQ(read_file(in("Zorro.fr.srt")), kOtherTranslated);
    stop();
}

// In an inbox, the inputs go once translated: an output made from another input
// is the only translation of that film, and a later input of the same output name
// (a signs file, after a restart) fails and is kept rather than replace it.
TEST_F(Library, AnInboxNeverReplacesTheTranslationOfAnotherInput) {
    extra_args = {"--name_pattern", "{title}.{lang}{flags}.{ext}"};
    start();
    write_file(in("Film.en.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("Film.en.srt"))) << program->err();
    ASSERT_TRUE(removed(in("Film.en.srt")));
    program->interrupt();
    ASSERT_EQ(program->wait_exit(kPatience), 0) << program->err();

    start();
    expect_failure("Film.srt", kOther, "c'est la traduction d'un autre fichier");
    EXPECT_EQ(read_file(output("Film.fr.srt")), kTwoCuesTranslated);
    write_file(in("Film.en.srt"), kOther);  // its own input again: replaced
    ASSERT_TRUE(translated(in("Film.en.srt"))) << program->err();
    EXPECT_EQ(read_file(output("Film.fr.srt")), kOtherTranslated);
}

// The output folder of an inbox is the program's: an output there without the
// mark (written by an older version) is replaced, as it always was.
TEST_F(Library, AnInboxReplacesAnUnmarkedOutputOfItsOutputFolder) {
    write_file(output("a-fr.srt"), "an older version's output\n");
    start();
    expect_translated("a.srt");
    char mark[4096];
    EXPECT_GT(::getxattr(output("a-fr.srt").c_str(), "user.srt-inbox.source", mark, sizeof mark), 0);
}

// A whole library tree in place: each output beside its input in its own
// folder, never taken again, and the start line counting the whole tree.
TEST_F(Library, InPlaceOverATreeWritesBesideEachInput) {
    std::filesystem::create_directories(watch.path() / "Show/Season 1");
    write_file(in("Show/Season 1/E01.en.srt"), kTwoCues);
    write_file(in("Show/Season 1/E01.de.srt"), kOther);
    start_in_place({"--recursive", "--existing"});
    ASSERT_TRUE(program->wait_for_stderr("1 fichier dans une autre langue", kPatience)) << program->err();
    ASSERT_TRUE(translated(in("Show/Season 1/E01.en.srt"))) << program->err();
    std::filesystem::create_directories(watch.path() / "Show/Season 2");
    write_file(in("Show/Season 2/E01.en.srt"), kOther);
    ASSERT_TRUE(translated(in("Show/Season 2/E01.en.srt"))) << program->err();
    ASSERT_TRUE(quiet_sentinel_translated());
    EXPECT_EQ(read_file(in("Show/Season 1/E01.fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(read_file(in("Show/Season 2/E01.fr.srt")), kOtherTranslated);
    EXPECT_EQ(read_file(in("Show/Season 1/E01.en.srt")), kTwoCues);
    EXPECT_EQ(test_support::count_lines_with(program->out(), "Nouveau srt détecté"), 3) << program->out();
    stop();

    start_in_place({"--recursive", "--existing"});
    ASSERT_TRUE(program->wait_for_stderr("3 fichiers déjà traduits ne sont pas repris", kPatience)) << program->err();
    ASSERT_TRUE(quiet_sentinel_translated("zz-second.srt"));
    EXPECT_EQ(program->out().find("Show/"), std::string::npos) << program->out();
    stop();
}

// In the library, a user's own file at an output's place stays as it is; the input is kept with a line.
TEST_F(Library, InPlaceNeverOverwritesAUsersFile) {
    write_file(in("Film.fr.srt"), "my own\n");
    age(in("Film.fr.srt"), 100);
    start_in_place();
    write_file(in("Film.en.srt"), kTwoCues);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("Film.en.srt"), kPatience))
        << program->err();
    EXPECT_NE(program->err().find("n'a pas été écrit par srt-inbox"), std::string::npos) << program->err();
    EXPECT_EQ(read_file(in("Film.fr.srt")), "my own\n");
    EXPECT_EQ(read_file(in("Film.en.srt")), kTwoCues);
    stop();
}

// --in_place: an input rewritten while it is translated is said to be, and
// translated again; at a restart, an input replaced by an older file is
// translated again, and one dated in the future is not taken twice.
TEST_F(Library, InPlaceRedoesAnInputThatChangedSinceItWasRead) {
    const auto over = slow_server();
    start_in_place();
    write_file(scratch / "B.srt", "1\n" + kTime + "\nslow\n\n");
    std::filesystem::rename(scratch / "B.srt", in("B.srt"));
    ASSERT_TRUE(eventually([&] {
        const auto requests = server.requests();
        return !requests.empty() && requests.back().body.find("slow") != std::string::npos;
    }));
    write_file(in("B.srt"), kOther);
    *over = true;
    ASSERT_TRUE(program->wait_for_stderr("Fichier modifié pendant sa traduction : " + in("B.srt"), kPatience))
        << program->err();
    ASSERT_TRUE(translated(in("B.srt"), 2)) << program->out() << program->err();
    EXPECT_EQ(read_file(in("B.fr.srt")), kOtherTranslated);
    stop();

    // Replaced while the program was stopped by an older file (mv, unrar, rsync -t).
    write_file(scratch / "older", kTwoCues);
    age(scratch / "older", 1000);
    std::filesystem::rename(scratch / "older", in("B.srt"));
    // Dated in the future: its output is older than it.
    write_file(in("F.srt"), kTwoCues);
    age(in("F.srt"), -100000);
    start_in_place({"--existing"});
    ASSERT_TRUE(translated(in("B.srt"))) << program->err();
    ASSERT_TRUE(translated(in("F.srt"))) << program->err();
    EXPECT_EQ(read_file(in("B.fr.srt")), kTwoCuesTranslated);
    stop();
    start_in_place({"--existing"});
    ASSERT_TRUE(program->wait_for_stderr("2 fichiers déjà traduits ne sont pas repris", kPatience)) << program->err();
    ASSERT_TRUE(quiet_sentinel_translated());
    EXPECT_EQ(program->out().find("F.srt"), std::string::npos) << program->out();
    stop();
}

// --in_place: a file during whose job the program was killed twice stays in
// its place, under its name, for the player, and is not taken again until it changes.
TEST_F(Library, InPlaceLeavesAFileThatEndedTwoRunsInItsPlace) {
    const auto over = slow_server();
    const std::string heavy = "1\n" + kTime + "\nslow\n\n";
    write_file(in("Zorro.en.srt"), heavy);
    const auto killed_in_its_job = [&](std::size_t asked) {
        start_in_place({"--existing"});
        ASSERT_TRUE(eventually([&] { return server.requests().size() > asked; })) << program->err();
        program->send(SIGKILL);
        ASSERT_EQ(program->wait_exit(kPatience), -SIGKILL);
        program.reset();
    };
    killed_in_its_job(0);
    killed_in_its_job(1);
    for (int run = 0; run < 2; ++run) {
        start_in_place({"--existing"});
        if (run == 0) {
            ASSERT_TRUE(program->wait_for_stderr("laissé de côté, à sa place et sous son nom", kPatience))
                << program->err();
        }
        ASSERT_TRUE(quiet_sentinel_translated(run == 0 ? "zz-sentinel.srt" : "zz-second.srt")) << program->err();
        EXPECT_EQ(program->out().find("Zorro"), std::string::npos) << program->out();
        stop();
    }
    EXPECT_EQ(read_file(in("Zorro.en.srt")), heavy);
    EXPECT_FALSE(exists(in("Zorro.en.srt.arrêts")));
    *over = true;
    write_file(in("Zorro.en.srt"), kTwoCues);  // changed: an input again
    start_in_place({"--existing"});
    ASSERT_TRUE(translated(in("Zorro.en.srt"))) << program->err();
    stop();
}

// The command for files never takes a translation for an original: run again
// over every file of the folder, it translates nothing more; a file in another
// language, or named twice, is taken once at most, and the status stays 0.
TEST_F(Library, FilesNeverTranslateTranslations) {
    write_file(in("a.srt"), kTwoCues);
    const std::vector<std::string> two = {"--libretrad_api_url", server.url(), "--source_lang", "en",
                                          "--target_lang",       "fr,es"};
    const auto every_file = [&] {
        std::vector<std::string> args = two;
        for (const std::string& name : list_dir(watch.path())) args.push_back(in(name));
        return test_support::run_to_end(args, 20s, with_state());
    };
    ASSERT_EQ(every_file().status, 0);
    for (int run = 0; run < 2; ++run) {
        const Finished again = every_file();
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(test_support::count_lines_with(again.err, "est laissé de côté"), 2) << again.err;
    }
    EXPECT_EQ(list_dir(watch.path()), (std::set<std::string>{"a.srt", "a-fr.srt", "a-es.srt"}));

    // The Plex pattern, as find -exec gives the names: another language is left aside, a file named twice done once.
    write_file(in("Zorro (1998).en.srt"), kTwoCues);
    write_file(in("Zorro (1998).de.srt"), kOther);
    const Finished plex = run_files({"--name_pattern", "{title}.{lang}{flags}.{ext}", in("Zorro (1998).de.srt"),
                                     in("Zorro (1998).en.srt"), in("./Zorro (1998).en.srt")});
    EXPECT_EQ(plex.status, 0) << plex.err;
    EXPECT_NE(plex.err.find("son nom porte une autre langue (« de »)"), std::string::npos) << plex.err;
    EXPECT_EQ(test_support::count_lines_with(plex.out, "Traduction de "), 1) << plex.out;
    EXPECT_EQ(read_file(in("Zorro (1998).fr.srt")), kTwoCuesTranslated);
    EXPECT_FALSE(exists(in("Zorro (1998).de.fr.srt")));
    // A language the server detects: no name is left aside for its language.
    std::vector<std::string> any = {"--libretrad_api_url", server.url(), "--source_lang",          "auto",
                                    "--target_lang",       "fr",         in("Zorro (1998).de.srt")};
    EXPECT_EQ(test_support::run_to_end(any, 20s, with_state()).status, 0);
    EXPECT_EQ(read_file(in("Zorro (1998).de-fr.srt")), kOtherTranslated);
}

// The command for files translates again a file rewritten during its job, and says so.
TEST_F(Library, FilesRedoAFileRewrittenDuringItsJob) {
    const auto over = slow_server();
    write_file(in("B.srt"), "1\n" + kTime + "\nslow\n\n");
    std::vector<std::string> args = server_args();
    args.push_back(in("B.srt"));
    Program run(args, with_state());
    ASSERT_TRUE(eventually([&] {
        const auto requests = server.requests();
        return !requests.empty() && requests.back().body.find("slow") != std::string::npos;
    }));
    write_file(in("B.srt"), kOther);
    *over = true;
    EXPECT_EQ(run.wait_exit(kPatience), 0) << run.err();
    run.drain();
    EXPECT_NE(run.err().find("Fichier modifié pendant sa traduction : " + in("B.srt")), std::string::npos) << run.err();
    EXPECT_EQ(read_file(in("B-fr.srt")), kOtherTranslated);
}

// A symbolic link named is followed to its file; the outputs go beside the link, after its name.
TEST_F(Library, FilesFollowALinkNamed) {
    write_file(scratch / "real.srt", kTwoCues);
    std::filesystem::create_symlink(scratch / "real.srt", in("Link.srt"));
    std::filesystem::create_symlink(scratch / "gone.srt", in("Dangling.srt"));
    const Finished run = run_files({in("Link.srt"), in("Dangling.srt")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(read_file(in("Link-fr.srt")), kTwoCuesTranslated);
    EXPECT_NE(run.err.find("Échec de la traduction de " + in("Dangling.srt")), std::string::npos) << run.err;
    EXPECT_FALSE(exists(scratch / "real-fr.srt"));
    EXPECT_EQ(read_file(scratch / "real.srt"), kTwoCues);
}

// Each name of a file gets its outputs: a hard link is another input; the same
// path twice, or a link whose outputs would be the file's, is translated once.
TEST_F(Library, FilesGiveEachNameOfAFileItsOutputs) {
    write_file(in("A.srt"), kTwoCues);
    ASSERT_EQ(::link(in("A.srt").c_str(), in("B.srt").c_str()), 0);
    const Finished run = run_files({in("A.srt"), in("B.srt"), in("./A.srt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(in("A-fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(read_file(in("B-fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(test_support::count_lines_with(run.out, "Traduction de "), 2) << run.out;

    // Into an output folder, a link of that name in another folder makes the same output.
    ASSERT_EQ(::mkdir(in("links").c_str(), 0755), 0);
    std::filesystem::create_symlink(in("A.srt"), in("links/A.srt"));
    const Finished linked = run_files({"--output_folder", out.path().string(), in("A.srt"), in("links/A.srt")});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(read_file(output("A-fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(test_support::count_lines_with(linked.out, "Traduction de "), 1) << linked.out;
}

// A library copied with its marks (`cp -a`), or moved back beside a copy: the
// outputs came with their inputs, and are replaced when an input changes.
TEST_F(Library, OutputsCopiedWithTheirInputsFollowThem) {
    const auto copy = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(std::system(("cp -a '" + from + "' '" + to + "'").c_str()), 0);
    };
    ASSERT_EQ(::mkdir(in("lib").c_str(), 0755), 0);
    write_file(in("lib/A.srt"), kTwoCues);
    ASSERT_EQ(run_files({in("lib/A.srt")}).status, 0);
    char mark[4096];
    if (::getxattr(in("lib/A-fr.srt").c_str(), "user.srt-inbox.source", mark, sizeof mark) < 0)
        GTEST_SKIP() << "no user extended attributes here";
    // cp -a lib lib2; then mv lib lib3; cp -a lib3 lib: lib3's outputs name lib's input, there again.
    const std::vector<std::pair<std::function<void()>, std::string>> copies = {
        {[&] { copy(in("lib"), in("lib2")); }, "lib2"},
        {[&] {
             std::filesystem::rename(in("lib"), in("lib3"));
             copy(in("lib3"), in("lib"));
         },
         "lib3"},
    };
    for (const auto& [make, edited] : copies) {
        SCOPED_TRACE(edited);
        make();
        write_file(in(edited + "/A.srt"), kOther);
        const Finished run = run_files({in(edited + "/A.srt")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(in(edited + "/A-fr.srt")), kOtherTranslated);
        EXPECT_EQ(read_file(in("lib/A-fr.srt")), kTwoCuesTranslated);
    }
}

// An output folder that is the inputs' own folder is treated as beside them,
// and no file named on the command line is written over.
TEST_F(Library, FilesNeverWriteOverTheUsersFiles) {
    write_file(in("a.srt"), kTwoCues);
    write_file(in("a-fr.srt"), "Precious original\n");
    const Finished here = run_files({"--output_folder", watch.path().string() + "/.", in("a.srt"), in("a-fr.srt")});
    EXPECT_EQ(here.status, 1) << here.err;
    EXPECT_NE(here.err.find("n'a pas été écrit par srt-inbox"), std::string::npos) << here.err;
    EXPECT_EQ(read_file(in("a-fr.srt")), "Precious original\n");

    write_file(output("a-fr.srt"), "Precious too\n");
    const Finished there = run_files({"--output_folder", out.path().string(), output("a-fr.srt"), in("a.srt")});
    EXPECT_EQ(there.status, 1) << there.err;
    EXPECT_NE(there.err.find("nommé lui aussi"), std::string::npos) << there.err;
    EXPECT_EQ(read_file(output("a-fr.srt")), "Precious too\n");
    EXPECT_EQ(read_file(in("a.srt")), kTwoCues);
}

// A state folder that cannot be used is said once, and the inbox serves all the same.
TEST_F(Library, AnUnusableStateFolderIsSaid) {
    write_file(scratch / "not-a-folder", "x");
    launch.environment.push_back("XDG_STATE_HOME=" + (scratch / "not-a-folder"));
    start();
    ASSERT_TRUE(program->wait_for_stderr("inutilisable", kPatience)) << program->err();
    expect_translated("a.srt");
    expect_translated("b.srt");
    EXPECT_EQ(test_support::count_lines_with(program->err(), "dossier d'état"), 1) << program->err();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The Sonarr and Radarr script translates the source language's subtitles of
// the video imported, beside them, and only those.
TEST_F(Library, TheCustomScriptOfSonarrAndRadarrTranslatesTheImportedSubtitles) {
    write_file(in("Zorro (1998).mkv"), "video");
    write_file(in("Zorro (1998).en.srt"), kTwoCues);
    write_file(in("Zorro (1998).en.forced.srt"), kOther);
    write_file(in("Zorro (1998).de.srt"), kOther);
    write_file(in("Other.en.srt"), kOther);
    Launch script = with_state();
    script.binary = "/bin/bash";
    for (const std::string& entry :
         {"SRT_INBOX=" + std::string(SRT_INBOX_BINARY), "SRT_INBOX_SERVER=" + server.url(),
          std::string("SRT_INBOX_TARGETS=fr"), "radarr_moviefile_path=" + in("Zorro (1998).mkv"),
          std::string("radarr_eventtype=Download")})
        script.environment.push_back(entry);
    const Finished run = test_support::run_to_end({std::string(SRT_DOC_DIR) + "/srt-inbox-arr.sh"}, 20s, script);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(in("Zorro (1998).fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(read_file(in("Zorro (1998).fr.forced.srt")), kOtherTranslated);
    EXPECT_EQ(list_dir(watch.path()).size(), 7U);  // nothing else translated
    script.environment.back() = "radarr_eventtype=Test";
    EXPECT_EQ(test_support::run_to_end({std::string(SRT_DOC_DIR) + "/srt-inbox-arr.sh"}, 20s, script).status, 0);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A ramfs, which keeps no user extended attributes, mounted for a test and unmounted after it.
class Ramfs {
public:
    explicit Ramfs(std::string path) : path_(std::move(path)) {
        mounted_ = ::mount("ramfs", path_.c_str(), "ramfs", 0, nullptr) == 0;
        if (!mounted_) why_not_ = std::strerror(errno);
    }
    ~Ramfs() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    Ramfs(const Ramfs&) = delete;
    Ramfs& operator=(const Ramfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_not_;
};

// Where marks are not kept, a line says so once; an output of this run is
// replaced for its own input, and one of an earlier run is not.
TEST_F(Library, WithoutExtendedAttributesOutputsAreKnownByThisRunOnly) {
    const std::string folder = in("ramfs");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const Ramfs ramfs(folder);
    if (!ramfs.mounted()) GTEST_SKIP() << "no ramfs to mount here: " << ramfs.why_not();
    write_file(folder + "/a.srt", kTwoCues);
    const Finished first = run_files({folder + "/a.srt", folder + "/a.srt"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(read_file(folder + "/a-fr.srt"), kTwoCuesTranslated);
    EXPECT_EQ(test_support::count_lines_with(first.err, "ne garde pas d'attributs étendus"), 1) << first.err;

    write_file(folder + "/a.srt", kOther);
    const Finished second = run_files({folder + "/a.srt"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("n'a pas été écrit par srt-inbox"), std::string::npos) << second.err;
    EXPECT_EQ(read_file(folder + "/a-fr.srt"), kTwoCuesTranslated);
    EXPECT_EQ(list_dir(folder), (std::set<std::string>{"a.srt", "a-fr.srt"}));  // no temporary file left
}

}  // namespace
}  // namespace e2e
