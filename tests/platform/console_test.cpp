#include "platform/console.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(Excerpt, QuotesShortAndHarmless) {
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"Bonjour", 80, "Bonjour"},
        {"", 80, ""},
        {"un\ndeux\r\ttrois", 80, "un deux  trois"},
        {"\x1b]0;titre\x07\x1b[2J", 80, "\\x1b]0;titre\\x07\\x1b[2J"},
        {"a\0b\x7f"s, 80, "a\\x00b\\x7f"},
        {"caf\xe9 \xc3", 80, "caf\\xe9 \\xc3"},
        {"\u009b2J \u202eabc\u2028", 80, "\\u009b2J \\u202eabc\\u2028"},
        {"déjà vu", 80, "déjà vu"},
        // Cut on a character, and never inside an escape.
        {"abcdef", 4, "abcd…"},
        {"aé", 2, "a…"},
        {"a\x1b", 4, "a…"},
        {std::string(1000, 'x'), 80, std::string(80, 'x') + "…"},
    };
    for (const auto& [text, max, shown] : cases) EXPECT_EQ(excerpt(text, max), shown) << text;
}

TEST(DisplayPath, ShowsAnOrdinaryPathAsItIsAndAnyOtherSafely) {
    const std::string long_folder = "/srv/" + std::string(400, 'd');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/inbox/Épisode 1 (VO).srt", "/srv/inbox/Épisode 1 (VO).srt"},
        {"in/a\nb.srt", "in/a\\x0ab.srt"},
        {"in/\x1b[2J\t.srt", "in/\\x1b[2J\\x09.srt"},
        {"in/caf\xe9.srt", "in/caf\\xe9.srt"},
        {long_folder + "/Episode1.srt", "/srv/" + std::string(59, 'd') + "…" + std::string(176, 'd') + "/Episode1.srt"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(display_path(path, 256), shown) << path;
    EXPECT_LE(display_path(long_folder + "/" + std::string(255, 'n'), 256).size(), 256u + 3);
    EXPECT_EQ(display_path("/in/" + std::string(255, 'n')), "/in/" + std::string(255, 'n'));
}

}  // namespace
}  // namespace platform
