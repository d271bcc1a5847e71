// Failed jobs: one line on standard error, nothing lost, and the next file goes through.
#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

// The same program meets a failing server, then a working one. The failed input and the output
// that was there before must both come through unchanged.
TEST_F(Inbox, ReportsAFailureAndGoesOn) {
    server.respond_with(FakeLibreTrad::reply(503, "<html>Service Unavailable</html>"));
    start();
    write_file(output("a-fr.srt"), "earlier output");
    write_file(in("a.srt"), kTwoCues);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("a.srt") + " : ", kPatience))
        << program->err();
    const std::string err = program->err();
    EXPECT_NE(err.find("HTTP 503"), std::string::npos) << err;
    // One line break in all, so the report takes a single line and nothing else was printed.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    server.respond_with(FakeLibreTrad::translate_with_prefix);
    write_file(in("b.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("b.srt"))) << program->out() << program->err();

    EXPECT_EQ(read_file(in("a.srt")), kTwoCues);
    EXPECT_EQ(read_file(output("a-fr.srt")), "earlier output");
    EXPECT_EQ(list_dir(out.path().string()), (std::set<std::string>{"a-fr.srt", "b-fr.srt"}));
    // The line that announces a finished translation must not appear for a failed job.
    EXPECT_EQ(program->out().find("Traduction de " + in("a.srt")), std::string::npos);
}

TEST_F(Inbox, ReportsFileProblemsAndKeepsUnreadText) {
    start();
    // The byte E9 is an accented e in Latin-1. In UTF-8 it opens a sequence of three bytes, and a
    // line break cannot continue it, so the text is not valid UTF-8.
    write_file(in("latin1.srt"), "1\n" + kTime + "\nCaf\xE9\n\n");
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("latin1.srt"), kPatience));
    EXPECT_NE(program->err().find("iconv"), std::string::npos) << program->err();

    // The last cue has no line end at all; a stray line sits between the cues.
    write_file(in("odd.srt"), "1\n" + kTime + "\nHello\n\nstray\n\n2\n" + kTime2 + "\nBye");
    ASSERT_TRUE(translated(in("odd.srt"))) << program->out() << program->err();
    ASSERT_TRUE(program->wait_for_stderr("stray", kPatience));
    // The output is the same as for a well-formed file: the stray line is left out and the missing
    // line end does no harm. The stray text survives only in the input, which is why that is kept.
    EXPECT_EQ(read_file(output("odd-fr.srt")), kTwoCuesTranslated);
    EXPECT_TRUE(exists(in("odd.srt")));
    EXPECT_TRUE(exists(in("latin1.srt")));
}

TEST_F(Inbox, AMissingOutputFolderFailsBeforeAnyRequest) {
    start();
    // Removed after the start, so the folder is found missing when the job runs and not when the
    // program is launched. This call removes only an empty folder.
    std::filesystem::remove(out.path());
    write_file(in("a.srt"), kTwoCues);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("a.srt"), kPatience));
    EXPECT_NE(program->err().find("écriture de " + output("a-fr.srt") + " impossible : le dossier " +
                                  out.path().string() + " n'existe pas"),
              std::string::npos)
        << program->err();
    EXPECT_TRUE(server.requests().empty()) << "found before the server was asked";
    EXPECT_EQ(read_file(in("a.srt")), kTwoCues);

    // The folder comes back without a restart, and the next file must go through.
    std::filesystem::create_directory(out.path());
    write_file(in("b.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("b.srt"))) << program->out() << program->err();
    // Only the new file has an output: a.srt is still in the inbox, but its failed job has not
    // been run again.
    EXPECT_EQ(list_dir(out.path().string()), std::set<std::string>{"b-fr.srt"});
}

}  // namespace
}  // namespace e2e
