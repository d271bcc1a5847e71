/*
 * Checks that utf8::split, cutting at a comma, gives back every piece: n separators make n + 1
 * pieces, so an empty text gives one empty piece and "a,,b" gives three, the middle one empty.
 */
#include "subtitles/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf8/utf8.hpp"

namespace {

TEST(Split, KeepsEveryPieceEmptyOnesIncluded) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"", {""}},      {"a", {"a"}},      {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}},
        {",", {"", ""}}, {"a,", {"a", ""}}, {",a", {"", "a"}},   {"é,ü", {"é", "ü"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string_view> pieces = utf8::split(c.text, ',');
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces);
    }
}

}  // namespace
