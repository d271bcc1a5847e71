/*
 * Checks that an atomically written file shows up under its final name only once committed, and
 * that every other outcome leaves the folder as it was. The parameterised tests run the same steps
 * with both kinds of temporary file, then compare the whole folder listing, hidden names included,
 * so that a leftover fails the test. The remaining tests pin the form of the fallback name, which
 * leftovers the clean-up may delete by that form, and what the check made before any work accepts
 * or refuses.
 */
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/files.hpp"
#include "tests/support/program.hpp"

namespace platform {
namespace {

using test_support::list_dir;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

using Temporary = AtomicFile::Temporary;

// Every test runs with the unnamed temporary file and with the hidden name of the fallback.
class Atomic : public testing::TestWithParam<Temporary> {
protected:
    std::string path(const std::string& name = "out.srt") const { return dir / name; }
    std::set<std::string> names() const { return list_dir(dir.path().string()); }

    TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(BothTemporaries, Atomic, testing::Values(Temporary::unnamed_where_possible, Temporary::named),
                         [](const auto& info) { return info.param == Temporary::named ? "Named" : "Unnamed"; });

TEST_P(Atomic, AppearsWholeOnCommitOnly) {
    AtomicFile file(path(), GetParam());
    file.write("1\nabc\n");
    file.write(std::string(1 << 20, 'x'));
    // Looks for the final name only, not for an empty folder: with the named variant, the hidden
    // temporary file is already there.
    EXPECT_FALSE(names().contains("out.srt"));
    file.commit();
    EXPECT_EQ(read_file(path()), "1\nabc\n" + std::string(1 << 20, 'x'));
    EXPECT_EQ(names(), std::set<std::string>{"out.srt"});  // no temporary file left
}

TEST_P(Atomic, WithoutCommitNothingAppearsAndAnEarlierFileStays) {
    write_file(path(), "earlier");
    {
        // The inner scope runs the destructor before the checks, so they see what an abandoned
        // file leaves.
        AtomicFile file(path(), GetParam());
        file.write("never seen");
    }
    EXPECT_EQ(read_file(path()), "earlier");
    EXPECT_EQ(names(), std::set<std::string>{"out.srt"});
}

TEST_P(Atomic, ReplacesAnExistingFileWithNormalPermissions) {
    // Longer than the new content, so a file overwritten in place without truncation would show
    // its old tail.
    write_file(path(), "old and much longer content\n");
    // The mask belongs to the whole process: it is fixed so that the expected mode does not depend
    // on who runs the tests (0666 without 022 gives 0644), then put back for the tests that
    // follow.
    const mode_t old_mask = ::umask(022);
    {
        AtomicFile file(path(), GetParam());
        file.write("new");
        file.commit();
    }
    ::umask(old_mask);
    EXPECT_EQ(read_file(path()), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(names(), std::set<std::string>{"out.srt"});
}

TEST_P(Atomic, TheLongestLegalNameWorks) {
    // 251 + 4 bytes fill the usual limit for one name, so a temporary name made by adding to the
    // final one would be too long.
    const std::string name = std::string(251, 'n') + ".srt";  // 255 bytes
    for (int round = 0; round < 2; ++round) {                 // a new file, then a replacement
        AtomicFile file(path(name), GetParam());
        file.write("round " + std::to_string(round));
        file.commit();
    }
    EXPECT_EQ(read_file(path(name)), "round 1");
    EXPECT_EQ(names(), std::set<std::string>{name});
}

TEST_P(Atomic, FailuresLeaveNothingBehind) {
    try {
        AtomicFile file(path("missing/out.srt"), GetParam());
        ADD_FAILURE() << "created in a missing folder";
    } catch (const FileWriteError& e) {
        EXPECT_NE(std::string(e.what()).find("écriture de " + path("missing/out.srt") + " impossible"),
                  std::string::npos)
            << e.what();
    }
    // The final name is a folder: putting the file in place fails after the data was written.
    std::filesystem::create_directory(path("taken.srt"));
    // Lets the last check show that the failed commit did not touch the folder's contents.
    write_file(path("taken.srt/inside"), "keep");
    {
        AtomicFile file(path("taken.srt"), GetParam());
        file.write("data");
        // Only the commit may throw here; the destructor then has to remove the temporary file,
        // which the listing below verifies.
        EXPECT_THROW(file.commit(), FileWriteError);
    }
    EXPECT_EQ(names(), std::set<std::string>{"taken.srt"});
    EXPECT_EQ(read_file(path("taken.srt/inside")), "keep");
}

TEST(AtomicFile, TheFallbackNameIsShortHiddenAndNamesTheProcess) {
    TempDir dir;
    AtomicFile file(dir / (std::string(240, 'n') + ".srt"), AtomicFile::Temporary::named);
    const std::set<std::string> names = list_dir(dir.path().string());
    ASSERT_EQ(names.size(), 1u);
    const std::string name = *names.begin();
    // The part after the last dash is taken from the name itself, so the counter's value is left
    // open: for process 4321, ".srt-inbox-4321-0.tmp" passes, and so would another number.
    EXPECT_EQ(name, ".srt-inbox-" + std::to_string(::getpid()) + "-" + name.substr(name.rfind('-') + 1));
    EXPECT_TRUE(name.ends_with(".tmp"));
    EXPECT_LT(name.size(), 40u);
}

TEST(AtomicFile, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
    TempDir dir;
    const std::string dead = std::to_string(test_support::ended_process_id());
    const std::string alive = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    // This process's own id does not protect a file: no AtomicFile is open here, so that one
    // counts as left over too.
    const std::set<std::string> removed = {".srt-inbox-" + dead + "-0.tmp", ".srt-inbox-" + dead + "-17.tmp",
                                           ".srt-inbox-" + self + "-3.tmp"};
    // The first belongs to a running process, the parent; each of the others departs from the
    // temporary name's form in one place, so an ended process's id alone is not enough for
    // removal.
    const std::set<std::string> kept = {".srt-inbox-" + alive + "-0.tmp",
                                        ".srt-inbox-" + dead + "-0.tmp.keep",
                                        ".srt-inbox-" + dead + ".tmp",
                                        ".srt-inbox-" + dead + "-x.tmp",
                                        ".srt-inbox--0.tmp",
                                        "srt-inbox-" + dead + "-0.tmp",
                                        "film.srt"};
    for (const auto& name : removed) write_file(dir / name, "left over");
    for (const auto& name : kept) write_file(dir / name, "someone's");
    EXPECT_EQ(remove_stale_temporary_files(dir.path().string()), removed.size());
    EXPECT_EQ(list_dir(dir.path().string()), kept);
    // A missing folder counts as nothing removed and does not throw.
    EXPECT_EQ(remove_stale_temporary_files(dir / "missing"), 0u);
}

TEST(AtomicFile, CheckBeforeWork) {
    TempDir dir;
    write_file(dir / "file", "");
    struct Case {
        std::string path;
        std::string reason;  // empty: fine
    };
    // The limits are tried from both sides: 251 + 4 = 255 bytes pass and 252 + 4 = 256 are
    // refused; the reserved prefix is refused with ".tmp" but accepted with ".srt".
    const std::vector<Case> cases = {
        {dir / (std::string(251, 'n') + ".srt"), ""},
        {dir / "missing/out.srt", "le dossier " + (dir / "missing") + " n'existe pas"},
        {dir / "file/out.srt", dir / "file" + " n'est pas un dossier"},
        {dir / (std::string(252, 'n') + ".srt"), "le nom du fichier fait 256 octets, plus que les 255"},
        {dir / ".srt-inbox-12-3.tmp", "ce nom est celui des fichiers temporaires de srt-inbox"},
        {dir / ".srt-inbox-12-3.srt", ""},
    };
    for (const Case& c : cases) {
        try {
            check_can_create(c.path);
            EXPECT_EQ(c.reason, "") << c.path;
        } catch (const FileWriteError& e) {
            // Needed because searching for an empty reason always succeeds, so an unexpected
            // refusal would pass the last check.
            EXPECT_NE(c.reason, "") << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // The check must leave no trace, even for the paths it accepts.
    EXPECT_EQ(list_dir(dir.path().string()), std::set<std::string>{"file"});
}

}  // namespace
}  // namespace platform
