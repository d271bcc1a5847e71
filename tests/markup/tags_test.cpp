/*
 * Checks that remove_tags deletes a short list of exact spellings and leaves near misses as they
 * are.
 */
#include "markup/tags.hpp"

#include <gtest/gtest.h>

namespace markup {
namespace {

// A font tag goes only with color as its single attribute, in double quotes, with "#" and exactly
// six hexadecimal digits. The text is read once: in "<<i>i>" the inner "<i>" goes, and the "<" and
// "i>" that then meet are not looked at again.
TEST(RemoveTags, RemovesExactlyTheKnownTags) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<i>Bonjour</i>", "Bonjour"},
        {"<b>gras</b> et <i>italique</i>", "gras et italique"},
        {"un *i>truc", "un truc"},
        {"<font color=\"#FFaa00\">jaune</font>", "jaune"},
        {"<font color=\"#00ff00\"><i>vert</i></font>", "vert"},
        // What stays.
        {"<I>capitales</I>", "<I>capitales</I>"},
        {"< i>espace</ i>", "< i>espace</ i>"},
        {"<u>souligné</u>", "<u>souligné</u>"},
        {"<font color='#FFFFFF'>x", "<font color='#FFFFFF'>x"},
        {"<font color=\"red\">x", "<font color=\"red\">x"},
        {"<font color=\"#FFFFF\">x", "<font color=\"#FFFFF\">x"},
        {"<font color=\"#FFFFFFF\">x", "<font color=\"#FFFFFFF\">x"},
        {"<font size=\"12\" color=\"#FFFFFF\">x", "<font size=\"12\" color=\"#FFFFFF\">x"},
        {"2 * 3 < 4", "2 * 3 < 4"},
        // Left to right, no overlap, no new match out of what remains.
        {"<<i>i>", "<i>"},
        {"**i>>", "*>"},
        {"", ""},
        {"<font color=\"#", "<font color=\"#"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(markup::remove_tags(input), expected) << input;
}

}  // namespace
}  // namespace markup
