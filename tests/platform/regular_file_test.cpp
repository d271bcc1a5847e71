/*
 * Checks that a file is read whole under a size limit, and removed later only if it is still the
 * file that was read. Refusals to read come as FileReadError and are compared by their words. The
 * FileContents of a successful read is handed to remove_if_unchanged, so the removal tests read
 * first, then change something, then ask for the removal. Each test works in a temporary folder of
 * its own.
 */
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tests/support/files.hpp"
#include "tests/support/mount.hpp"

namespace platform {
namespace {

using test_support::exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr std::uint64_t kLimit = 1 << 20;

// Returns fixed words when nothing is thrown, so that the search for a reason fails and shows
// them. An exception of another type passes through and fails the test.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const FileReadError& e) {
        return e.what();
    }
    return "no FileReadError";
}

TEST(RegularFile, ReadsOnlyRegularFiles) {
    TempDir dir;
    write_file(dir / "real.srt", "contents");
    std::filesystem::create_symlink(dir / "real.srt", dir / "link.srt");
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo.srt").c_str(), 0600), 0);

    EXPECT_EQ(read_regular_file(dir / "real.srt", kLimit).bytes, "contents");
    // The empty name makes dir / "" the folder itself, which is refused as not being a regular
    // file.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"link.srt", "lien symbolique"},
        {"fifo.srt", "pas un fichier ordinaire"},  // and the FIFO does not block
        {"missing.srt", "lecture impossible"},
        {"", "pas un fichier ordinaire"},
    };
    for (const auto& [name, reason] : refused) {
        const std::string message = message_of([&, name = name] { read_regular_file(dir / name, kLimit); });
        EXPECT_NE(message.find(reason), std::string::npos) << name << ": " << message;
    }
}

TEST(RegularFile, RefusesWhatIsLargerThanTheLimitBeforeReadingIt) {
    TempDir dir;
    write_file(dir / "ten.srt", "0123456789");
    // The limit is inclusive: ten bytes pass at 10 and are refused at 9, with the real size in the
    // message.
    EXPECT_EQ(read_regular_file(dir / "ten.srt", 10).bytes, "0123456789");
    EXPECT_NE(message_of([&] { read_regular_file(dir / "ten.srt", 9); }).find("10 octets"), std::string::npos);

    // A sparse file of 1 GiB: refused at once, whatever the memory.
    const std::string huge = dir / "huge.srt";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Extending by ftruncate writes no data, so the gigabyte takes next to no disk.
        ASSERT_EQ(::ftruncate(fd, 1LL << 30), 0);
        ::close(fd);
    }
    const std::string message = message_of([&] { read_regular_file(huge, 64 << 20); });
    EXPECT_NE(message.find("fichier trop gros : 1024 Mio (1073741824 octets)"), std::string::npos) << message;
    EXPECT_NE(message.find("la limite est de 64 Mio"), std::string::npos) << message;
}

// The identity of a file read, and what counts as the same file afterwards.
TEST(RegularFile, RemovesOnlyTheFileThatWasRead) {
    TempDir dir;
    const std::string path = dir / "a.srt";
    struct Case {
        std::string name;
        std::function<void()> meanwhile;
        Removal expected;
    };
    const std::vector<Case> cases = {
        {"untouched", [] {}, Removal::removed},
        {"rewritten in place", [&] { write_file(path, "new and longer"); }, Removal::changed},
        {"replaced by a rename",
         [&] {
             // Written while the first file still exists, so the two cannot share an inode number.
             write_file(dir / "staged", "original");  // same size and contents, another file
             std::filesystem::rename(dir / "staged", path);
         },
         Removal::changed},
        {"touched",
         [&] {
             // The access time is left alone; only the modification time moves, to a fixed date in
             // the past.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         Removal::changed},
        {"replaced by a link to itself",
         [&] {
             // A rename keeps the inode, so the link leads to the very file that was read. Only a
             // look at the link itself shows the change.
             std::filesystem::rename(path, dir / "moved");
             std::filesystem::create_symlink(dir / "moved", path);
         },
         Removal::changed},
        // cp -p over it: the same size and modification time, other words.
        {"rewritten with its times kept",
         [&] {
             struct stat before {};
             ::stat(path.c_str(), &before);
             // As many bytes as "original", and the modification time is put back below. The
             // change time, which utimensat cannot set back, still moves.
             write_file(path, "ORIGINAL");
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         Removal::changed},
        {"gone", [&] { std::filesystem::remove(path); }, Removal::removed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "moved");
        // Clears what the last case left, perhaps a link: write_file would otherwise write through
        // it.
        std::filesystem::remove(path);
        write_file(path, "original");
        const FileContents read = read_regular_file(path, kLimit);
        c.meanwhile();
        const RemovalOutcome outcome = remove_if_unchanged(path, read);
        EXPECT_EQ(outcome.result, c.expected);
        // A file found changed must still be there; "removed" also covers one that was already
        // gone.
        EXPECT_EQ(exists(path), c.expected == Removal::changed);
    }
}

TEST(RegularFile, ARemovalThatFailsSaysWhy) {
    TempDir dir;
    test_support::TmpfsMount mount(dir.path().string(), 64 * 1024);
    if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
    write_file(dir / "a.srt", "original");
    const FileContents read = read_regular_file(dir / "a.srt", kLimit);
    // Done after the read, so the file still matches and it is the removal itself that fails.
    ASSERT_TRUE(mount.remount_read_only());
    const RemovalOutcome outcome = remove_if_unchanged(dir / "a.srt", read);
    EXPECT_EQ(outcome.result, Removal::failed);
    EXPECT_EQ(outcome.reason, "système de fichiers en lecture seule");  // in French, whatever the locale
    EXPECT_EQ(read_file(dir / "a.srt"), "original");
}

}  // namespace
}  // namespace platform
