// The real road with a real engine: English in, Spanish out, through the local Apertium server.
#include <regex>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

// std::system gives 0 only when the shell command succeeds. All three are needed: the engine, its
// English to Spanish mode, and python3, which runs the server script.
bool apertium_installed() {
    return std::system("command -v apertium >/dev/null 2>&1") == 0 &&
           std::filesystem::exists("/usr/share/apertium/modes/eng-spa.mode") &&
           std::system("command -v python3 >/dev/null 2>&1") == 0;
}

TEST_F(Inbox, TranslatesEnglishIntoSpanishWithApertium) {
    if (!apertium_installed())
        GTEST_SKIP() << "Apertium is not installed (Debian packages apertium and apertium-eng-spa, and python3)";
    // As ./run.sh starts it.
    test_support::Program engine(
        {std::string(SRT_TOOLS_DIR) + "/apertium_server.py", "--port", "0", "--preload", "en:es"},
        test_support::Launch{.binary = "python3"});
    ASSERT_TRUE(engine.wait_for_stdout("/translate", kPatience)) << engine.err();
    std::smatch found;
    // The match results point into the string they were found in, so the output is copied into a
    // named variable that outlives them.
    const std::string announced = engine.out();
    ASSERT_TRUE(std::regex_search(announced, found, std::regex("http://127\\.0\\.0\\.1:[0-9]+/translate")));
    url = found.str();
    // The address and the options have to be in place before start() launches the program with
    // them.
    extra_args = {"--source_lang", "en", "--target_lang", "es", "--parallel_requests", "2"};

    start();
    // The cues differ on purpose: a plain one, one wrapped in tags, one of two lines, and one
    // numbered 10 straight after 3, which would show any renumbering.
    const std::string english =
        "1\n00:00:01,000 --> 00:00:03,000\nThe house is big.\n\n"
        "2\n00:00:04,000 --> 00:00:06,500\n<i>Where is my friend?</i>\n\n"
        "3\n00:00:07,000 --> 00:00:09,000\nI want to eat an apple\nand drink water.\n\n"
        "10\n00:01:00,000 --> 00:01:02,000\nGood morning!\n";
    write_file(in("Episode.srt"), english);
    ASSERT_TRUE(program->wait_for_stdout("Traduction de " + in("Episode.srt"), 60s)) << program->err();
    ASSERT_TRUE(removed(in("Episode.srt")));

    const std::string spanish = read_file(output("Episode-es.srt"));
    const auto cues = subtitles::parse_srt_text(spanish).subtitles;
    // This has to stop the test on failure: the loop below indexes timing, which has four entries,
    // by the position of the cue.
    ASSERT_EQ(cues.size(), 4u) << spanish;
    const std::vector<std::pair<std::string, std::string>> timing = {{"1", "00:00:01,000 --> 00:00:03,000"},
                                                                     {"2", "00:00:04,000 --> 00:00:06,500"},
                                                                     {"3", "00:00:07,000 --> 00:00:09,000"},
                                                                     {"10", "00:01:00,000 --> 00:01:02,000"}};
    for (std::size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(cues[i].index, timing[i].first);
        EXPECT_EQ(cues[i].timestamp, timing[i].second);
    }
    // One or two telling words per cue are enough, so the rest of the wording may change with the
    // engine's language data.
    EXPECT_NE(cues[0].text.find("casa"), std::string::npos) << spanish;
    EXPECT_NE(cues[1].text.find("amigo"), std::string::npos) << spanish;
    // The server gives the tags back whole and the program removes them: no "</ i>" left over.
    EXPECT_EQ(cues[1].text.find('<'), std::string::npos) << spanish;
    EXPECT_NE(cues[2].text.find("manzana"), std::string::npos) << spanish;
    EXPECT_NE(cues[2].text.find("agua"), std::string::npos) << spanish;
    EXPECT_EQ(program->err(), "");
    engine.interrupt();
}

}  // namespace
}  // namespace e2e
