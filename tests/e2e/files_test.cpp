// Files and folders that misbehave: an input replaced during its job, a file too
// big to be subtitles, names at the limit, an output that cannot be written, a
// process killed while writing. Nothing is lost and nothing is left behind.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "tests/e2e/inbox.hpp"
#include "tests/support/mount.hpp"

namespace e2e {
namespace {

const std::string kLater = "1\n" + kTime + "\nLater\n\n";

class Files : public Inbox {
protected:
    // Waits for the line of a failure of `path` that holds `reason`, sent before any request.
    void expect_refused_before_any_request(const std::string& path, const std::string& reason) {
        ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + path + " : ", kPatience))
            << program->out() << program->err();
        EXPECT_NE(program->err().find(reason), std::string::npos) << program->err();
        EXPECT_TRUE(exists(path));
        EXPECT_TRUE(server.requests().empty());
    }

    // Whether the process holds a descriptor open on something in the output folder.
    bool writing_into_output() const {
        std::error_code error;
        for (const auto& fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(program->pid()) + "/fd", error)) {
            std::error_code unreadable;
            const auto target = std::filesystem::read_symlink(fd.path(), unreadable);
            if (!unreadable && target.string().starts_with(out.path().string() + "/")) return true;
        }
        return false;
    }

    void kill_program() {
        ::kill(program->pid(), SIGKILL);
        ASSERT_EQ(program->wait_exit(kPatience), -SIGKILL);
    }

    test_support::TempDir staging;  // where files are made before they are moved in
};

TEST_F(Files, AnInputReplacedDuringItsJobIsKeptAndSaidSo) {
    // The first version is translated slowly; the later one would be slower still, so it is not done in this test:
    // the last one asked is let go once the test is over, when the server stops.
    auto over = std::make_shared<std::atomic<bool>>(false);
    server.respond_with([over](const httplib::Request& request, httplib::Response& response) {
        if (request.body.find("Later") == std::string::npos)
            std::this_thread::sleep_for(300ms);
        else
            for (int i = 0; i < 600 && !over->load(); ++i) std::this_thread::sleep_for(5ms);
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    start();
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> replacements = {
        {"rewritten.srt", [](const std::string& path) { write_file(path, kLater); }},
        {"renamed.srt",
         [this](const std::string& path) {
             write_file(staging / "staged", kLater);
             std::filesystem::rename(staging / "staged", path);
         }},
    };
    for (const auto& [name, replace] : replacements) {
        SCOPED_TRACE(name);
        const std::size_t asked = server.requests().size();
        write_file(in(name), kTwoCues);
        ASSERT_TRUE(program->wait_for_stdout("Nouveau srt détecté: " + in(name), kPatience));
        // Read, and waiting for its first answer (the earlier file's later version asks too).
        ASSERT_TRUE(eventually([&] {
            const auto requests = server.requests();
            return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(asked), requests.end(),
                               [](const auto& r) { return r.body.find("Later") == std::string::npos; });
        }));
        replace(in(name));
        ASSERT_TRUE(program->wait_for_stderr(
            "Fichier modifié pendant sa traduction : " + in(name) + " est conservé et sera traduit à nouveau.",
            kPatience))
            << program->err();
        ASSERT_TRUE(translated(in(name)));
        EXPECT_EQ(read_file(in(name)), kLater);
        EXPECT_EQ(read_file(output(name.substr(0, name.size() - 4) + "-fr.srt")), kTwoCuesTranslated);
    }
    EXPECT_EQ(program->err().find("Échec"), std::string::npos) << program->err();
    over->store(true);
}

TEST_F(Files, AFileTooBigIsRefusedBeforeItIsRead) {
    start();
    const std::string huge = staging / "film.srt";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1LL << 30), 0);  // 1 GiB, sparse: nothing on the disk
        ::close(fd);
    }
    std::filesystem::rename(huge, in("film.srt"));
    expect_refused_before_any_request(
        in("film.srt"), "fichier trop gros : 1024 Mio (1073741824 octets), alors que la limite est de 64 Mio");
    // Reading it would have taken over 1 GiB; the margin is for sanitizers.
    EXPECT_LT(test_support::status_kib(program->pid(), "VmHWM"), 256 * 1024) << "peak memory of the process, KiB";
    write_file(in("next.srt"), kTwoCues);
    EXPECT_TRUE(translated(in("next.srt")));
}

TEST_F(Files, NamesAsLongAsTheSystemAllows) {
    start();
    // 254 bytes: the output's 257 do not fit, which is known before the server is asked.
    const std::string too_long = std::string(250, 'n') + ".srt";
    write_file(in(too_long), kTwoCues);
    expect_refused_before_any_request(in(too_long), "le nom du fichier fait 257 octets, plus que les 255");

    // 250 bytes: the output's 253 fit.
    const std::string fits = std::string(246, 'n');
    write_file(in(fits + ".srt"), kTwoCues);
    ASSERT_TRUE(translated(in(fits + ".srt"))) << program->err();
    EXPECT_EQ(read_file(output(fits + "-fr.srt")), kTwoCuesTranslated);
    ASSERT_TRUE(removed(in(fits + ".srt")));
    EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{fits + "-fr.srt"});
}

TEST_F(Files, AnInputThatCannotBeRemovedGetsOneWarning) {
    test_support::TmpfsMount inbox(watch.path().string(), 1 << 20);
    if (!inbox.mounted()) GTEST_SKIP() << inbox.why_not();
    std::atomic<bool> remounted{false};
    server.respond_with([&](const httplib::Request& request, httplib::Response& response) {
        if (!remounted.exchange(true) && !inbox.remount_read_only()) ADD_FAILURE() << "cannot remount read-only";
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    start();
    write_file(in("a.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("a.srt"))) << program->err();
    ASSERT_TRUE(program->wait_for_stderr("Suppression impossible de " + in("a.srt") + " (", kPatience))
        << program->err();
    EXPECT_NE(program->err().find(") : " + output("a-fr.srt") + " est écrit, mais l'original est conservé."),
              std::string::npos)
        << program->err();
    const std::string err = program->err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(read_file(in("a.srt")), kTwoCues);
    EXPECT_EQ(read_file(output("a-fr.srt")), kTwoCuesTranslated);
}

// Killed while the server answers, or while the output is being written: no
// temporary file stays, and an output is there whole or not at all.
TEST_F(Files, AKilledProcessLeavesNothingBehind) {
    server.respond_with(FakeLibreTrad::translate_after(2s));
    start();
    write_file(in("slow.srt"), kTwoCues);
    ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }));  // waiting for the answer
    kill_program();
    EXPECT_TRUE(list_dir(out.path().string()).empty());
    EXPECT_EQ(read_file(in("slow.srt")), kTwoCues);

    // Every cue comes back as almost 1 MiB of text (a reply may hold 1 MiB):
    // 20 MiB to write and flush to disk.
    const std::string long_text((1 << 20) - 1024, 'x');
    server.respond_with([&long_text](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"translatedText":")" + long_text + "\"}", "application/json");
    });
    std::string big;
    std::uintmax_t output_size = 0;
    for (int i = 1; i <= 20; ++i) {
        const std::string cue = std::to_string(i) + "\n" + kTime + "\n";
        big += cue + "line\n\n";
        output_size += cue.size() + long_text.size() + 2;
    }
    bool caught_writing = false;
    for (int attempt = 0; attempt < 3 && !caught_writing; ++attempt) {
        start();
        write_file(in("big.srt"), big);
        const auto deadline = std::chrono::steady_clock::now() + 6 * kPatience;  // slow under the sanitizers
        while (!caught_writing && !exists(output("big-fr.srt")) && std::chrono::steady_clock::now() < deadline)
            caught_writing = writing_into_output();
        kill_program();
        const std::set<std::string> names = list_dir(out.path().string());
        EXPECT_TRUE(names.empty() || names == std::set<std::string>{"big-fr.srt"}) << *names.begin();
        if (!names.empty()) {
            EXPECT_EQ(std::filesystem::file_size(output("big-fr.srt")), output_size);
            std::filesystem::remove(output("big-fr.srt"));
        }
    }
    EXPECT_TRUE(caught_writing) << "never killed during the write";
}

TEST_F(Files, TemporaryFilesOfEndedProcessesAreRemovedAtStart) {
    const std::string stale = ".srt-inbox-" + std::to_string(test_support::ended_process_id()) + "-0.tmp";
    const std::string live = ".srt-inbox-" + std::to_string(::getpid()) + "-0.tmp";  // this test's own
    write_file(output(stale), "left by a killed run");
    write_file(output(live), "being written");
    write_file(output(".hidden"), "someone's");
    start();
    EXPECT_EQ(list_dir(out.path().string()), (std::set<std::string>{live, ".hidden"}));
}

// A process killed between moving its input aside and removing it left it under
// a private name: the next start gives it back its name (or a visible one).
TEST_F(Files, AnInputLeftInTheMiddleOfItsRemovalGetsItsNameBackAtStart) {
    const std::string ended = std::to_string(test_support::ended_process_id());
    const std::string running = std::to_string(::getpid());  // this test's own: not touched
    const std::string mine = ".srt-inbox-removal-" + running + "-4-Mine.srt.en-suppression";
    write_file(in(".srt-inbox-removal-" + ended + "-1-Film one.srt.en-suppression"), kTwoCues);
    write_file(in(".srt-inbox-removal-" + ended + "-2"), "name too long to be kept");
    write_file(in(".srt-inbox-removal-" + ended + "-3-Taken.srt.en-suppression"), "new");
    std::filesystem::create_directory(in(".srt-inbox-removal-" + ended + "-5-Folder.srt.en-suppression"));
    write_file(in("Taken.srt"), "old");
    write_file(in(mine), "mine");
    start();
    ASSERT_TRUE(program->wait_for_stderr("laissé par un arrêt brutal", kPatience)) << program->err();
    EXPECT_EQ(list_dir(watch.path().string()),
              (std::set<std::string>{"Film one.srt", "srt-inbox-recupere-" + ended + "-2.srt", "Taken.srt",
                                     "Taken.srt.nouvelle-version-1", mine,
                                     ".srt-inbox-removal-" + ended + "-5-Folder.srt.en-suppression"}));
    EXPECT_EQ(read_file(in("Film one.srt")), kTwoCues);
    EXPECT_EQ(read_file(in("Taken.srt")), "old");
    EXPECT_EQ(read_file(in("Taken.srt.nouvelle-version-1")), "new");
    EXPECT_TRUE(server.requests().empty());  // present at start: left alone, as without --existing
}

}  // namespace
}  // namespace e2e
