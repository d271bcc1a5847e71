// The main road: a file dropped in, translated, written, reported, removed.
#include <regex>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

TEST_F(Inbox, TranslatesADroppedFile) {
    start();
    // The file is written once the program is watching, so its arrival is what sets off the job.
    write_file(in("Episode1.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("Episode1.srt"))) << program->out() << program->err();

    // The name is the input's stem, a dash and the target language, so Episode1.srt gives
    // Episode1-fr.srt.
    EXPECT_EQ(read_file(output("Episode1-fr.srt")), kTwoCuesTranslated);
    EXPECT_TRUE(removed(in("Episode1.srt")));
    EXPECT_TRUE(list_dir(watch.path().string()).empty());
    EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{"Episode1-fr.srt"});
    // The whole of standard output must match, so one extra line fails the test. The time may vary
    // but needs two decimals, as in "0.12". The paths go into the expression unescaped, where a
    // dot also matches itself.
    const std::string expected = "Nouveau srt détecté: " + in("Episode1.srt") + "\nTraduction de " +
                                 in("Episode1.srt") + " en [0-9]+\\.[0-9]{2} seconds\n";
    EXPECT_TRUE(std::regex_match(program->out(), std::regex(expected))) << program->out();
    EXPECT_EQ(program->err(), "");
}

TEST_F(Inbox, TranslatesFilesOneAfterTheOther) {
    // A slow server makes the two jobs overlap if they could.
    server.respond_with(FakeLibreTrad::translate_after(100ms));
    start();
    write_file(in("a.srt"), kTwoCues);
    write_file(in("b.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("b.srt"))) << program->out() << program->err();
    ASSERT_TRUE(translated(in("a.srt")));

    // The order of the lines is the proof. If b.srt were taken up during the slow job of a.srt,
    // its announcement would come before the time report of a.srt.
    const auto lines = program->out_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Nouveau srt détecté: " + in("a.srt"));
    EXPECT_TRUE(lines[1].starts_with("Traduction de " + in("a.srt")));
    EXPECT_EQ(lines[2], "Nouveau srt détecté: " + in("b.srt"));
    EXPECT_TRUE(lines[3].starts_with("Traduction de " + in("b.srt")));
    EXPECT_EQ(read_file(output("b-fr.srt")), kTwoCuesTranslated);
}

TEST_F(Inbox, IgnoresWhatIsNotANewSrtFileOfTheFolder) {
    write_file(in("already-there.srt"), kTwoCues);
    std::filesystem::create_directory(in("sub"));
    start();
    write_file(in("Film.srt.part"), kTwoCues);
    write_file(in("notes.txt"), "x");
    // A folder whose name ends in .srt shows that the name alone is not enough to be taken.
    std::filesystem::create_directory(in("folder.srt"));
    write_file(in("sub/deep.srt"), kTwoCues);
    EXPECT_EQ(read_file(in("already-there.srt")), kTwoCues);  // read, not written: still left alone
    // A file that is translated shows that the others have been passed over.
    write_file(in("last.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("last.srt"))) << program->out() << program->err();
    ASSERT_TRUE(removed(in("last.srt")));

    // Two lines are the announcement and the time report of last.srt. Any other file taken would
    // add its own announcement.
    EXPECT_EQ(program->out_lines().size(), 2u) << program->out();
    EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{"last-fr.srt"});
    EXPECT_EQ(list_dir(watch.path().string()),
              (std::set<std::string>{"already-there.srt", "sub", "Film.srt.part", "notes.txt", "folder.srt"}));
    EXPECT_TRUE(exists(in("sub/deep.srt")));
}

}  // namespace
}  // namespace e2e
