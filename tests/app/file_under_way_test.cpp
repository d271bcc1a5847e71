#include "app/file_under_way.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/files.hpp"

namespace app {
namespace {

using test_support::TempDir;
using test_support::write_file;

// What a run that ended during a job left: the file it names, whatever its name holds.
TEST(FileUnderWay, AFileLeftUnderWayIsKnownAgainByItsNameAndItself) {
    const TempDir watch, state;
    const std::vector<std::string> names = {"a.srt", "new\nline.srt", " spaced .srt", std::string(250, 'x') + ".srt"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = watch / name;
        write_file(path, "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n");
        FileUnderWay(watch.path().string(), state.path().string()).begin(path);  // the run ends in the job
        FileUnderWay again(watch.path().string(), state.path().string());
        ASSERT_TRUE(again.left());
        EXPECT_EQ(again.left()->path, path);
        EXPECT_EQ(again.left()->ends, 1);
        again.begin(path);
        EXPECT_EQ(FileUnderWay(watch.path().string(), state.path().string()).left()->ends, 2);
        std::string taken_last;
        FileUnderWay third(watch.path().string(), state.path().string());
        const std::string line = settle_file_left(third, true, taken_last);
        EXPECT_NE(line.find("mis de côté"), std::string::npos) << line;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// In a tree: a file of a subfolder is known again by its path within the folder.
TEST(FileUnderWay, AFileOfASubfolderIsKnownAgain) {
    const TempDir watch, state;
    std::filesystem::create_directories(watch / "Season 1");
    const std::string path = watch / "Season 1/E01.srt";
    write_file(path, "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n");
    write_file(watch / "E01.srt", "another file of the name, at the top");
    FileUnderWay(watch.path().string(), state.path().string()).begin(path);
    FileUnderWay again(watch.path().string(), state.path().string());
    ASSERT_TRUE(again.left());
    EXPECT_EQ(again.left()->path, path);
    std::string taken_last;
    EXPECT_NE(settle_file_left(again, true, taken_last), "");
    EXPECT_EQ(taken_last, "");  // the top's E01.srt is not the one
}

// A new file of that name, even one that the system gives the same inode, owes the old one nothing.
TEST(FileUnderWay, ANewFileOfTheNameOwesNothing) {
    const TempDir watch, state;
    const std::string path = watch / "k.srt";
    write_file(path, "old");
    FileUnderWay(watch.path().string(), state.path().string()).begin(path);
    std::filesystem::remove(path);
    write_file(path, "a new file, longer");
    EXPECT_FALSE(FileUnderWay(watch.path().string(), state.path().string()).left());
}

// In a library, a file that ended two runs stays in its place, under its name,
// and is left aside, at the next starts too, until it changes.
TEST(FileUnderWay, ALibrarysFileIsLeftInPlaceAndAsideUntilItChanges) {
    const TempDir watch, state;
    for (const std::string name : {"Zorro.en.srt", "new\nline.srt"}) {
        SCOPED_TRACE(name);
        const std::string path = watch / name;
        write_file(path, "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n");
        FileUnderWay(watch.path().string(), state.path().string()).begin(path);
        FileUnderWay(watch.path().string(), state.path().string()).begin(path);
        FileUnderWay third(watch.path().string(), state.path().string());
        std::string taken_last;
        const std::string line = settle_file_left(third, true, taken_last, true);
        EXPECT_NE(line.find("laissé de côté, à sa place et sous son nom"), std::string::npos) << line;
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_TRUE(third.is_aside(path));
        EXPECT_TRUE(FileUnderWay(watch.path().string(), state.path().string()).is_aside(path));
        write_file(path, "1\n00:00:01,000 --> 00:00:02,000\nHi again\n\n");
        EXPECT_FALSE(FileUnderWay(watch.path().string(), state.path().string()).is_aside(path));
    }
}

// A marker naming a file outside the watch folder is not followed.
TEST(FileUnderWay, AMarkerNamesNothingOutsideTheFolder) {
    const TempDir watch, state, elsewhere;
    const std::string victim = elsewhere / "victim.srt";
    write_file(victim, "keep me");
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat(watch.path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(victim.c_str(), &file), 0);
    const std::string marker =
        state / ("en-cours-" + std::to_string(folder.st_dev) + "-" + std::to_string(folder.st_ino));
    const long long mtime = static_cast<long long>(file.st_mtim.tv_sec) * 1000000000LL + file.st_mtim.tv_nsec;
    std::filesystem::create_directory_symlink(elsewhere.path(), watch / "link");
    for (const std::string& name :
         {"../" + elsewhere.path().filename().string() + "/victim.srt", victim, std::string("link/victim.srt")}) {
        std::ofstream(marker, std::ios::trunc)
            << file.st_dev << ' ' << file.st_ino << ' ' << file.st_size << ' ' << mtime << " 5\n"
            << name;
        FileUnderWay under_way(watch.path().string(), state.path().string());
        EXPECT_FALSE(under_way.left()) << name;
        std::string taken_last;
        EXPECT_EQ(settle_file_left(under_way, true, taken_last), "");
        EXPECT_TRUE(std::filesystem::exists(victim));
    }
}

}  // namespace
}  // namespace app
