#include "subtitles/srt_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "subtitles/srt_reader.hpp"
#include "tests/support/files.hpp"

namespace subtitles {
namespace {

using test_support::list_dir;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string kTime = "00:00:01,000 --> 00:00:02,500";

TEST(Writer, WritesTheFixedLayout) {
    TempDir dir;
    write_srt({{"007", kTime, "Bonjour"}, {"8", kTime, ""}}, dir / "out.srt");
    EXPECT_EQ(read_file(dir / "out.srt"), "007\n" + kTime + "\nBonjour\n\n8\n" + kTime + "\n\n\n");
    EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"out.srt"});  // no temporary file left
}

TEST(Writer, EmptyListGivesEmptyFile) {
    TempDir dir;
    write_srt({}, dir / "out.srt");
    EXPECT_EQ(read_file(dir / "out.srt"), "");
}

TEST(Writer, ReplacesAnExistingFileWithNormalPermissions) {
    TempDir dir;
    write_file(dir / "out.srt", "old and much longer content\n");
    const mode_t old_mask = ::umask(022);
    write_srt({{"1", kTime, "new"}}, dir / "out.srt");
    ::umask(old_mask);
    EXPECT_EQ(read_file(dir / "out.srt"), "1\n" + kTime + "\nnew\n\n");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "out.srt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(Writer, FailureLeavesNothingBehind) {
    TempDir dir;
    EXPECT_THROW(write_srt({{"1", kTime, "x"}}, dir / "missing/out.srt"), SrtWriteError);
    // The final name is a folder: the rename fails after the data was written.
    std::filesystem::create_directory(dir / "taken.srt");
    write_file(dir / "taken.srt/inside", "keep");
    EXPECT_THROW(write_srt({{"1", kTime, "x"}}, dir / "taken.srt"), SrtWriteError);
    EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"taken.srt"});
    EXPECT_EQ(read_file(dir / "taken.srt/inside"), "keep");
}

TEST(Writer, RoundTripsThroughTheReader) {
    const std::vector<Subtitle> cues = {{"1", kTime, "Hello  world"}, {"02", kTime, ""}, {"3", kTime, "<i>é</i>"}};
    EXPECT_EQ(parse_srt_text(format_srt(cues)).subtitles, cues);
}

}  // namespace
}  // namespace subtitles
