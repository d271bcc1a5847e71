// A watch folder that is a tree (--recursive), walked at an interval (--rescan),
// and the service manager's notices, through the real binary.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/console.hpp"
#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class Tree : public Inbox {
protected:
    Tree() { extra_args = {"--recursive"}; }

    // Writes a file into `folder` (relative to the watch folder, made as needed) and
    // expects its translation at the same place under the output folder.
    void expect_mirrored(const std::string& folder, const std::string& name = "E01.srt") {
        fs::create_directories(watch.path() / folder);
        const std::string input = (watch.path() / folder / name).string();
        write_file(input, kTwoCues);
        ASSERT_TRUE(translated(platform::display_path(input))) << program->out() << program->err();
        EXPECT_EQ(read_file((out.path() / folder / (name.substr(0, name.size() - 4) + "-fr.srt")).string()),
                  kTwoCuesTranslated)
            << folder;
    }

    // The inotify watches the program holds now, as its descriptor's fdinfo lists them.
    std::size_t watches() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(program->pid()) + "/fdinfo")) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) count += line.starts_with("inotify wd:") ? 1 : 0;
        }
        return count;
    }
};

// A folder made after start, even with its parents at once, and a file written
// into it right away, before its watch can exist; odd names mirror as they are.
TEST_F(Tree, NewFoldersAndTheFileWrittenAtOnceMirrorUnderTheOutput) {
    start();
    for (const std::string folder : {"Show/Season 1", "a/b/c/d", "new\nline", "bad \xff utf8", " spaced "})
        expect_mirrored(folder);
    expect_mirrored("", "top.srt");  // the top itself, as before
}

TEST_F(Tree, AFolderMovedInIsTakenWithItsFilesAndFoldersAndOneMovedWithinAgain) {
    start();
    fs::create_directories(scratch.path() / "Film/Extras");
    write_file(scratch / "Film/a.srt", kTwoCues);
    write_file(scratch / "Film/Extras/b.srt", kTwoCues);
    fs::rename(scratch.path() / "Film", watch.path() / "Film");
    ASSERT_TRUE(translated(in("Film/a.srt"))) << program->err();
    ASSERT_TRUE(translated(in("Film/Extras/b.srt"))) << program->err();
    EXPECT_TRUE(exists(output("Film/Extras/b-fr.srt")));
    // Renamed within the tree: watched under its new name.
    fs::rename(watch.path() / "Film", watch.path() / "Movie");
    expect_mirrored("Movie/Extras", "c.srt");
}

TEST_F(Tree, ARemovedFolderIsLetGoAndItsNameServesAgain) {
    start();
    expect_mirrored("Season 1");
    const std::size_t with_it = watches();
    fs::remove_all(watch.path() / "Season 1");
    ASSERT_TRUE(eventually([&] { return watches() == with_it - 1; })) << watches() << " " << with_it;
    expect_mirrored("Season 1", "E02.srt");
    EXPECT_EQ(program->err().find("surveillance"), std::string::npos) << program->err();
}

// A library of 300 folders (30 shows of 10 seasons): each watched once, and a file in the last served.
TEST_F(Tree, AFewHundredFoldersAreWatched) {
    for (int show = 0; show < 30; ++show)
        for (int season = 0; season < 9; ++season)
            fs::create_directories(watch.path() / ("Show " + std::to_string(show)) /
                                   ("Season " + std::to_string(season)));
    start();
    EXPECT_EQ(watches(), 1u + 30u + 30u * 9u);
    expect_mirrored("Show 29/Season 8");
    expect_mirrored("Show 0/Season 0");
}

// The watch folder itself removed, its tree with it: watching ends, status 1, as without --recursive.
TEST_F(Tree, TheWatchFolderRemovedEndsWatching) {
    fs::create_directories(watch.path() / "A/B");
    start();
    expect_mirrored("A/B");
    fs::remove_all(watch.path());
    EXPECT_EQ(program->wait_exit(kPatience), 1) << program->err();
    program->drain();
    EXPECT_NE(program->err().find("arrêtée : le dossier a été supprimé"), std::string::npos) << program->err();
}

TEST_F(Tree, ALinkToAFolderIsNotFollowed) {
    fs::create_directories(scratch.path() / "elsewhere");
    fs::create_directory_symlink(scratch.path() / "elsewhere", watch.path() / "link");
    fs::create_directory_symlink(watch.path(), watch.path() / "loop");
    start();
    write_file(scratch / "elsewhere/x.srt", kTwoCues);
    expect_mirrored("real");  // after it: x.srt was not taken
    EXPECT_EQ(program->out().find("x.srt"), std::string::npos) << program->out();
    EXPECT_TRUE(exists(scratch / "elsewhere/x.srt"));
}

TEST_F(Tree, ExistingTakesTheWholeTree) {
    fs::create_directories(watch.path() / "A/B");
    write_file(in("top.srt"), kTwoCues);
    write_file(in("A/one.srt"), kTwoCues);
    write_file(in("A/B/two.srt"), kTwoCues);
    extra_args.push_back("--existing");
    start();
    for (const std::string name : {"top", "A/one", "A/B/two"}) {
        ASSERT_TRUE(translated(in(name + ".srt"))) << program->err();
        EXPECT_EQ(read_file(output(name + "-fr.srt")), kTwoCuesTranslated);
    }
}

TEST_F(Tree, WithoutExistingTheTreeIsCountedAndLeftAlone) {
    fs::create_directories(watch.path() / "A");
    write_file(in("A/one.srt"), kTwoCues);
    write_file(in("two.srt"), kTwoCues);
    start();
    ASSERT_TRUE(program->wait_for_stderr("2 fichiers .srt attendent déjà", kPatience)) << program->err();
}

// Whichever holds the other, made yet or not, through a link or not: the outputs
// would fall in the tree and be translated again, forever (in/x/x/x/a-fr-fr-fr.srt).
TEST_F(Tree, AnOutputFolderInsideTheTreeOrAroundItIsRefused) {
    fs::create_directories(in("out"));
    fs::create_directory_symlink(in("out"), scratch / "link");
    const std::string around = scratch / "around";
    fs::create_directories(around + "/in/deep");
    // Links that lead nowhere yet: into the tree, and through a link's "..".
    fs::create_directory_symlink(in("x"), scratch / "dangling");
    fs::create_directory_symlink(in("x"), scratch / "second");
    fs::create_directory_symlink(scratch / "second", scratch / "chained");
    const struct {
        std::string watch, output;
    } cases[] = {
        {watch.path().string(), in("out")},
        {watch.path().string(), in("not yet")},
        {watch.path().string(), in("not yet/nor this/")},
        {watch.path().string(), in("out/../later")},
        {watch.path().string(), scratch / "link/sub"},
        {around + "/in", around},
        {around + "/in/deep", around + "/in/"},
        {watch.path().string(), scratch / "dangling"},
        {watch.path().string(), scratch / "chained/sub"},
    };
    for (const auto& [watched, output] : cases) {
        test_support::Program again({"--watch_folder", watched, "--output_folder", output, "--libretrad_api_url",
                                     server.url(), "--source_lang", "en", "--target_lang", "fr", "--recursive"});
        const auto status = again.wait_exit(kPatience);
        EXPECT_EQ(status, 2) << output;
        if (!status) continue;  // accepted: stopped as it goes
        again.drain();
        EXPECT_NE(again.err().find("hors de l'arborescence surveillée"), std::string::npos) << again.err();
    }
    EXPECT_FALSE(fs::exists(in("not yet"))) << "nothing made for a refused folder";
    // A folder beside, whose name only begins as the tree's does, is no folder of it.
    test_support::Launch with_state;
    with_state.environment.push_back("XDG_STATE_HOME=" + state.path().string());
    test_support::Program beside(
        {"--watch_folder", around + "/in", "--output_folder", around + "/in2", "--libretrad_api_url", server.url(),
         "--source_lang", "en", "--target_lang", "fr", "--recursive"},
        with_state);
    EXPECT_TRUE(beside.wait_until_watching()) << beside.err();
    beside.interrupt();
    EXPECT_EQ(beside.wait_exit(kPatience), 0) << beside.err();
    // Nor is a folder outside the tree that a link inside it leads to.
    fs::create_directory_symlink(scratch.path(), fs::path(around) / "in/up");
    test_support::Program through(
        {"--watch_folder", around + "/in", "--output_folder", around + "/in/up/outside", "--libretrad_api_url",
         server.url(), "--source_lang", "en", "--target_lang", "fr", "--recursive"},
        with_state);
    EXPECT_TRUE(through.wait_until_watching()) << through.err();
}

// A network file system (as the tests may assume one): said once, with --rescan named.
TEST_F(Tree, ANetworkFileSystemIsToldOnceAndRescanNamed) {
    fs::create_directories(watch.path() / "A/B");
    launch.environment.push_back("SRT_INBOX_TEST_FILE_SYSTEM=nfs");
    start();
    ASSERT_TRUE(program->wait_for_stderr("système de fichiers réseau (NFS)", kPatience)) << program->err();
    EXPECT_NE(program->err().find("--rescan SECONDES"), std::string::npos) << program->err();
    expect_mirrored("A/B");
    const std::string err = program->err();
    EXPECT_EQ(err.find("réseau", err.find("réseau") + 1), std::string::npos) << err;
}

// Past the watch limit (a user namespace of the test's own lowers it, the
// machine's own setting untouched): one line counts the folders watched and not
// and gives the sysctl line; the folders watched are served, and --rescan finds
// a file in a folder that could not be watched, once, when unchanged over a walk.
TEST_F(Tree, PastTheWatchLimitTheLineSaysSoAndRescanServesTheRest) {
    for (int i = 0; i < 6; ++i) fs::create_directories(watch.path() / ("F" + std::to_string(i)));
    const std::string wrapper = scratch / "limited.sh";
    write_file(wrapper,
               "#!/bin/sh\nexec unshare -U -r sh -c 'echo 4 > /proc/sys/user/max_inotify_watches && exec \"$0\" "
               "\"$@\"' " SRT_INBOX_BINARY " \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    {
        test_support::Program probe({}, test_support::Launch{.binary = wrapper});
        probe.wait_exit(kPatience);
        probe.drain();
        if (probe.err().find("Usage") == std::string::npos)
            GTEST_SKIP() << "no user namespace to lower the watch limit in: " << probe.err();
    }
    launch.binary = wrapper;
    extra_args.insert(extra_args.end(), {"--rescan", "1"});
    start();
    ASSERT_TRUE(program->wait_for_stderr("limite du nombre de dossiers surveillés atteinte", kPatience))
        << program->err();
    const std::string err = program->err();
    EXPECT_NE(err.find("4 dossiers surveillés, 3 dossiers non surveillés"), std::string::npos) << err;
    EXPECT_NE(err.find("sudo sysctl fs.inotify.max_user_watches="), std::string::npos) << err;
    // Every folder gets a file, and one that fails and stays; those unwatched are found by the walk.
    const auto each = [](const std::function<void(const std::string&)>& act) {
        for (int i = 0; i < 6; ++i) act("F" + std::to_string(i) + "/");
    };
    each([&](const std::string& f) {
        write_file(in(f + "e.srt"), kTwoCues);
        write_file(in(f + "bad.srt"), "not a subtitle\n");
    });
    each([&](const std::string& f) {
        ASSERT_TRUE(translated(in(f + "e.srt"))) << f << program->err();
        EXPECT_EQ(read_file(output(f + "e-fr.srt")), kTwoCuesTranslated);
        ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in(f + "bad.srt"), kPatience));
    });
    // Files written later are found too, a walk or two later: by then, nothing was taken twice.
    each([&](const std::string& f) { write_file(in(f + "later.srt"), kTwoCues); });
    each([&](const std::string& f) { ASSERT_TRUE(translated(in(f + "later.srt"))) << f << program->err(); });
    const std::string out_text = program->out();
    const std::string err_text = program->err();
    each([&](const std::string& f) {
        const std::string line = "Traduction de " + in(f + "e.srt");
        EXPECT_EQ(out_text.find(line, out_text.find(line) + 1), std::string::npos) << out_text;
        const std::string failure = "Échec de la traduction de " + in(f + "bad.srt");
        EXPECT_EQ(err_text.find(failure, err_text.find(failure) + 1), std::string::npos) << err_text;
    });
    EXPECT_EQ(err_text.find("atteinte", err_text.find("atteinte") + 1), std::string::npos) << err_text;
}

// With --rescan, a file that failed by the server's fault is tried again at the
// next walks, untouched, until the server answers; one that failed for itself
// waits for a change, as without --rescan.
TEST_F(Tree, RescanTriesAgainAFileThatTheServerFailedAndNotABadOne) {
    server.respond_with(FakeLibreTrad::reply(500, R"({"error": "down"})"));
    extra_args.insert(extra_args.end(), {"--rescan", "1", "--retries", "0"});
    start();
    fs::create_directories(watch.path() / "S");
    write_file(in("S/a.srt"), kTwoCues);
    write_file(in("S/bad.srt"), "not a subtitle\n");
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("S/a.srt"), kPatience)) << program->err();
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("S/bad.srt"), kPatience));
    // Tried again at each walk while the server is down, and said once.
    ASSERT_TRUE(eventually([&] { return server.requests().size() >= 3; })) << server.requests().size();
    EXPECT_EQ(test_support::count_lines_with(program->err(), "Échec de la traduction de " + in("S/a.srt")), 1)
        << program->err();
    EXPECT_EQ(test_support::count_lines_with(program->out(), "détecté: " + in("S/a.srt")), 1) << program->out();
    server.respond_with(FakeLibreTrad::translate_with_prefix);
    ASSERT_TRUE(translated(in("S/a.srt"))) << program->err();
    EXPECT_EQ(read_file(output("S/a-fr.srt")), kTwoCuesTranslated);
    // bad.srt, had it been taken again at a.srt's walk, would come before this one.
    write_file(in("later.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("later.srt"))) << program->err();
    EXPECT_EQ(test_support::count_lines_with(program->err(), "Échec de la traduction de " + in("S/bad.srt")), 1)
        << program->err();
}

// A text the server fails on while it answers the others is the file's trouble, not the server's: the walks do
// not send the film again, unchanged, at each interval (a file whose every text fails still is); touched, it is.
TEST_F(Tree, RescanLeavesAFilmWhoseOneTextTheServerFailsOnUntilTouched) {
    server.respond_with([](const httplib::Request& request, httplib::Response& response) {
        if (request.body.find("Poison") != std::string::npos || request.body.find("Down") != std::string::npos)
            return FakeLibreTrad::reply(500, R"({"error": "internal"})")(request, response);
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    extra_args.insert(extra_args.end(), {"--rescan", "1", "--retries", "0"});
    start();
    const std::string film = "1\n" + kTime + "\nHello\n\n2\n" + kTime2 + "\nPoison\n\n3\n" + kTime2 + "\nBye\n\n";
    write_file(in("poisoned.srt"), film);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("poisoned.srt"), kPatience))
        << program->err();
    EXPECT_NE(program->err().find("« Poison »"), std::string::npos) << program->err();
    write_file(in("down.srt"), "1\n" + kTime + "\nDown\n\n");
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("down.srt"), kPatience));
    const auto sent = [&](const std::string& text) {
        const auto requests = server.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const test_support::RecordedRequest& r) {
            return r.body.find(text) != std::string::npos;
        });
    };
    const auto poisoned = sent("Poison");
    // Walks go on: the film that fails whole is tried again at each; the poisoned one is not.
    ASSERT_TRUE(eventually([&] { return sent("Down") >= 3; })) << sent("Down");
    EXPECT_EQ(sent("Poison"), poisoned);
    write_file(in("poisoned.srt"), film);
    ASSERT_TRUE(eventually([&] {
        return test_support::count_lines_with(program->err(), "Échec de la traduction de " + in("poisoned.srt")) == 2;
    })) << program->err();
    EXPECT_GT(sent("Poison"), poisoned);
}

// The service manager's socket, of the test's own: READY=1 once watching, the
// status while translating and waiting, watchdog pings, STOPPING=1.
TEST_F(Tree, TheServiceManagerIsToldWhatHappens) {
    const std::string socket_path = scratch / "notify";
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    launch.environment.push_back("NOTIFY_SOCKET=" + socket_path);
    launch.environment.push_back("WATCHDOG_USEC=200000");
    start();
    std::string said;
    const auto hear = [&](const std::string& needle) {
        return eventually([&] {
            char buffer[4096];
            for (ssize_t got; (got = ::recv(listener, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
                said.append(buffer, static_cast<std::size_t>(got)).push_back('|');
            return said.find(needle) != std::string::npos;
        });
    };
    EXPECT_TRUE(hear("READY=1\nSTATUS=en attente|")) << said;
    EXPECT_TRUE(hear("WATCHDOG=1|")) << said;
    expect_mirrored("S 1", "odd\nname.srt");
    // The name on one line, escaped as every line shows it.
    EXPECT_TRUE(hear("STATUS=traduction de odd\\x0aname.srt|")) << testing::PrintToString(said);
    EXPECT_TRUE(hear("STATUS=traduction de odd\\x0aname.srt 2/2|STATUS=en attente|")) << said;
    program->send(SIGTERM);
    EXPECT_EQ(program->wait_exit(kPatience), 0);
    EXPECT_TRUE(hear("STOPPING=1|")) << said;
    ::close(listener);
}

}  // namespace
}  // namespace e2e
