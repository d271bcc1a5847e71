#include "subtitles/short_text.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "subtitles/subtitle.hpp"

namespace subtitles {
namespace {

using Label = ShortText<16>;

// Texts at the edges of what the object holds itself: empty, the longest held inline, one byte
// more, far more; NUL bytes inside, at the start, at the end.
const std::vector<std::string> kTexts = {
    "",
    "1",
    std::string(Label::kInline, '7'),
    std::string(Label::kInline + 1, '8'),
    std::string(5000, 'x'),
    std::string("a\0b", 3),
    std::string("\0", 1),
    std::string(Label::kInline, '\0'),
    std::string("00:00:01,000 --> 00:00:02,000\0", 30),
};

TEST(ShortText, HoldsEveryTextAsGiven) {
    for (const std::string& text : kTexts) {
        const Label label(text);
        EXPECT_EQ(label.view(), text);
        EXPECT_EQ(label.size(), text.size());
        EXPECT_EQ(label.empty(), text.empty());
        EXPECT_EQ(label.c_str()[text.size()], '\0') << "a NUL after the text, for C functions";
        EXPECT_EQ(label.str(), text);
    }
}

TEST(ShortText, CopiesMovesAndAssignsBetweenInlineAndHeap) {
    for (const std::string& a : kTexts) {
        for (const std::string& b : kTexts) {
            Label x(a);
            Label y(b);
            x = y;  // copy over any other
            EXPECT_EQ(x.view(), b);
            EXPECT_EQ(y.view(), b);
            Label moved(std::move(x));
            EXPECT_EQ(moved.view(), b);
            EXPECT_TRUE(x.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
            x = Label(a);
            x = std::move(moved);  // move over any other
            EXPECT_EQ(x.view(), b);
            x.assign(a);
            EXPECT_EQ(x.view(), a);
            x = std::string_view(x).substr(x.size() / 2);  // from its own bytes
            EXPECT_EQ(x.view(), std::string_view(a).substr(a.size() / 2));
        }
    }
}

TEST(ShortText, SelfAssignmentKeepsTheText) {
    for (const std::string& text : kTexts) {
        Label label(text);
        Label& same = label;
        label = same;
        EXPECT_EQ(label.view(), text);
        label = std::move(same);
        EXPECT_EQ(label.view(), text);
    }
}

TEST(ShortText, ComparesAsItsText) {
    EXPECT_EQ(Label("12"), "12");
    EXPECT_NE(Label("12"), "120");
    EXPECT_EQ(Label(std::string(40, 'a')), Label(std::string(40, 'a')));
    EXPECT_NE(Label(std::string(40, 'a')), Label(std::string(39, 'a')));
    EXPECT_NE(Label(std::string("a\0", 2)), Label("a"));
}

TEST(ShortText, ACueKeepsItsLabelsInItsRecord) {
    EXPECT_EQ(sizeof(ShortText<13>), 13U);
    EXPECT_EQ(sizeof(ShortText<33>), 33U);
    EXPECT_GE(decltype(Subtitle::timestamp)::kInline, std::string_view("00:00:01,000 --> 00:00:02,000").size());
    EXPECT_LE(sizeof(Subtitle), 96U);
}

// The smallest and an odd size, beside others in a record: each byte of the text where it belongs.
TEST(ShortText, OddSizesHoldTheirTextsSideBySide) {
    struct Packed {
        char before;
        ShortText<13> a;
        ShortText<33> b;
        char after;
    };
    for (const std::string& text : kTexts) {
        Packed packed{'<', text, text + text, '>'};
        Packed copy = packed;
        EXPECT_EQ(copy.a.view(), text);
        EXPECT_EQ(copy.b.view(), text + text);
        EXPECT_EQ(copy.before, '<');
        EXPECT_EQ(copy.after, '>');
        EXPECT_EQ(ShortText<13>::kInline, 11U);
    }
}

}  // namespace
}  // namespace subtitles
