// Other programs at the worst instant: a new version renamed over an input as
// it is removed, and a second instance on the same folder.
#include <signal.h>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

using test_support::Launch;
using test_support::run_to_end;

const std::string kVersion2 = "1\n" + kTime + "\nSecond\n\n";
const std::string kVersion3 = "1\n" + kTime + "\nThird\n\n";

// A preloaded library (SRT_RENAME_OVER) renames version 2 over the input just
// before the program's step that removes it; and, in the second case, version 3
// over it again just before version 2 would get its name back.
TEST_F(Inbox, ANewVersionRenamedOverTheInputAsItGoesIsKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime must come first, before any preloaded library";
#endif
    for (const bool name_taken_again : {false, true}) {
        SCOPED_TRACE(name_taken_again ? "its name taken again" : "its name free");
        test_support::TempDir elsewhere;  // on the same file system, for the renames
        write_file(elsewhere / "v2", kVersion2);
        write_file(elsewhere / "v3", kVersion3);
        std::vector<std::string> environment = {"LD_PRELOAD=" SRT_RENAME_OVER, "SRT_TEST_TARGET=" + in("a.srt"),
                                                "SRT_TEST_NEW_VERSION=" + (elsewhere / "v2")};
        if (name_taken_again) environment.push_back("SRT_TEST_THIRD_VERSION=" + (elsewhere / "v3"));
        program = std::make_unique<test_support::Program>(arguments(), Launch{.environment = environment});
        ASSERT_TRUE(program->wait_until_watching()) << program->err();

        write_file(in("a.srt"), kTwoCues);
        ASSERT_TRUE(translated(in("a.srt"), 2)) << program->out() << program->err();  // the last version too
        ASSERT_TRUE(removed(in("a.srt")));
        EXPECT_FALSE(exists(elsewhere / "v2"));  // the library did its part
        EXPECT_EQ(read_file(output("a-fr.srt")),
                  "1\n" + kTime + (name_taken_again ? "\nFR Third\n\n" : "\nFR Second\n\n"));
        const std::string kept = in("a.srt.nouvelle-version-1");
        if (name_taken_again) {
            EXPECT_EQ(read_file(kept), kVersion2);
            EXPECT_TRUE(program->wait_for_stderr("la nouvelle version de " + in("a.srt") +
                                                     " n'a pas pu reprendre son nom, pris entre-temps par une autre ; "
                                                     "elle est conservée sous le nom " +
                                                     kept,
                                                 kPatience))
                << program->err();
        } else {
            EXPECT_FALSE(exists(kept));
            EXPECT_TRUE(program->wait_for_stderr("Fichier modifié pendant sa traduction : " + in("a.srt"), kPatience))
                << program->err();
        }
        program->interrupt();
        EXPECT_EQ(program->wait_exit(kPatience), 0);
        for (const auto& name : list_dir(watch.path().string())) std::filesystem::remove(watch / name);
        std::filesystem::remove(output("a-fr.srt"));
    }
}

// A second instance on the folder, by any path to it, is refused; one killed
// leaves nothing that blocks the next.
TEST_F(Inbox, OneInstancePerWatchFolder) {
    start();
    for (const std::string& path : {watch.path().string(), watch.path().string() + "/./"}) {
        std::vector<std::string> args = arguments();
        args[1] = path;
        args[9] = "de,it";
        const auto second = run_to_end(args);
        EXPECT_EQ(second.status, 2);
        EXPECT_EQ(second.err, "srt-inbox : erreur : le dossier " + path +
                                  " est déjà surveillé par une autre instance de srt-inbox ; chacune n'y verrait "
                                  "qu'une partie des fichiers. Pour traduire en plusieurs langues, donnez-les toutes "
                                  "à une seule instance (par exemple --target_lang fr,de,it).\n");
        EXPECT_EQ(second.out, "");
    }
    // Another folder is another matter.
    test_support::TempDir other;
    std::vector<std::string> args = arguments();
    args[1] = other.path().string();
    test_support::Program beside(args);
    EXPECT_TRUE(beside.wait_until_watching()) << beside.err();

    program->send(SIGKILL);
    EXPECT_EQ(program->wait_exit(kPatience), -SIGKILL);
    start();  // the killed one's claim went with it
    expect_translated("a.srt");
}

}  // namespace
}  // namespace e2e
