// The small pieces of platform/: durations on the progress line, sizes and patterns
// in messages, descriptors and writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/message_text.hpp"
#include "platform/paths.hpp"
#include "platform/system_error_text.hpp"
#include "platform/terminal_progress.hpp"

namespace {

using platform::FileDescriptor;

// The first field is not padded and those after it take two digits: 3723 s is 3600 + 2 × 60 + 3,
// shown 1:02:03. 3599 and 3600 stand on each side of the step to hours.
TEST(TerminalProgress, FormatsDurationsWithHoursPastAnHour) {
    struct Row {
        long long seconds;
        const char* shown;
    };
    for (const Row& row : {Row{0, "0:00"}, Row{9, "0:09"}, Row{125, "2:05"}, Row{3599, "59:59"}, Row{3600, "1:00:00"},
                           Row{3723, "1:02:03"}, Row{36000 + 61, "10:01:01"}})
        EXPECT_EQ(platform::TerminalProgress::format_duration(std::chrono::seconds(row.seconds)), row.shown)
            << row.seconds;
}

TEST(MessageText, SizesReadAsTheirLargestWholeUnit) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // A size that is a whole number of a unit is shown bare, so 1024 MiB stays in Mio. One byte
    // more than 64 MiB gets a decimal comma, "64,0 Mio", and one byte less than a MiB is counted
    // in bytes.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {64 * kMiB, "64 Mio"}, {1024 * kMiB, "1024 Mio"}, {64 * kMiB + 1, "64,0 Mio"},  {kMiB + kMiB / 2, "1,5 Mio"},
        {64 * 1024, "64 Kio"}, {300, "300 octets"},       {kMiB - 1, "1048575 octets"},
    };
    for (const auto& [bytes, shown] : cases) EXPECT_EQ(platform::size_text(bytes), shown) << bytes;
}

TEST(MessageText, FieldsAreFilledInOnceFromLeftToRight) {
    using platform::fill_in;
    EXPECT_EQ(fill_in("{a}-{b}.srt", {{"{a}", "x"}, {"{b}", "y"}}), "x-y.srt");
    EXPECT_EQ(fill_in("{a}{a}", {{"{a}", "{a}"}}), "{a}{a}");  // a value is not read again
    EXPECT_EQ(fill_in("{a}", {{"{a}", "{b}"}, {"{b}", "no"}}), "{b}");
    EXPECT_EQ(fill_in("{c} {ab", {{"{a}", "x"}}), "{c} {ab");  // anything else stays
    // The braces belong to the name, so {limit} is not found at the end of {header_limit}.
    EXPECT_EQ(fill_in("{limit} {header_limit}", {{"{limit}", "1"}, {"{header_limit}", "2"}}), "1 2");
}

// The system's reasons go into French lines: in French for the common ones,
// whatever the locale; the system's own words for the rare others.
TEST(SystemErrorText, CommonReasonsAreFrench) {
    const std::vector<std::pair<int, std::string>> rows = {
        {ENOENT, "fichier ou dossier introuvable"},
        {EACCES, "permission refusée"},
        {ENOSPC, "plus de place sur le disque"},
        {EDQUOT, "quota de disque dépassé"},
        {EROFS, "système de fichiers en lecture seule"},
        {ECONNREFUSED, "connexion refusée"},
        {EXDEV, "lien entre systèmes de fichiers différents impossible"},
    };
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(platform::system_error_text(error), text) << error;
        // The same number inside an exception gives the same words, without the "open" that its
        // what() would add.
        EXPECT_EQ(platform::system_error_text(std::system_error(error, std::generic_category(), "open")), text);
    }
    EXPECT_EQ(platform::system_error_text(ENOTSOCK), std::strerror(ENOTSOCK));
    // This code's number belongs to another category and is no errno; its words must come from
    // that category.
    EXPECT_EQ(platform::system_error_text(std::system_error(std::make_error_code(std::future_errc::no_state))),
              std::make_error_code(std::future_errc::no_state).message());
}

TEST(Paths, AFolderAndANameMakeOnePath) {
    EXPECT_EQ(platform::path_in("/srv/out", "a-fr.srt"), "/srv/out/a-fr.srt");
    EXPECT_EQ(platform::path_in("/srv/out/", "a-fr.srt"), "/srv/out/a-fr.srt");
    // An empty folder adds no slash: "/a-fr.srt" would be a name at the root.
    EXPECT_EQ(platform::path_in("", "a-fr.srt"), "a-fr.srt");
}

TEST(FileDescriptor, ClosesItselfAndHandsOverOwnership) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Kept as a plain number so that it can still be probed after its owner has closed it.
    const int read_end = fds[0];
    {
        FileDescriptor writer(fds[1]);
        // The moved-from object must give up its number, or two destructors would close the same
        // descriptor.
        FileDescriptor moved = std::move(writer);
        EXPECT_FALSE(writer.valid());
        EXPECT_TRUE(moved.valid());
    }  // the write end is closed: the reader sees the end of the pipe
    char byte;
    // read() returns 0 only once no write end is open; with one left open, it would block here.
    EXPECT_EQ(::read(read_end, &byte, 1), 0);
    FileDescriptor reader(read_end);
    EXPECT_EQ(reader.close(), 0);
    EXPECT_FALSE(reader.valid());
    EXPECT_EQ(::fcntl(read_end, F_GETFD), -1);  // closed once, and only once
}

TEST(WriteAll, WritesMoreThanAPipeTakesAtOnceAndReportsAClosedReader) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FileDescriptor read_end(fds[0]), write_end(fds[1]);
    const std::string data(1 << 20, 'x');  // far more than the pipe's buffer: partial writes
    std::string received;
    // The pipe must be emptied while it is being filled: once it is full a write waits for room,
    // and write_all on this thread alone would not come back.
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    });
    EXPECT_TRUE(platform::write_all(write_end.get(), data));
    // Closing the write end is what ends the reader's loop; without it, join() would wait forever.
    write_end.reset();
    reader.join();
    EXPECT_EQ(received, data);

    ASSERT_EQ(::pipe(fds), 0);
    FileDescriptor gone(fds[0]), orphan(fds[1]);
    gone.reset();
    // By default a write to a pipe without a reader kills the process. With the signal ignored,
    // the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(platform::write_all(orphan.get(), "lost"));
    // write_all must leave errno as the failed write set it.
    EXPECT_EQ(errno, EPIPE);
}

}  // namespace
