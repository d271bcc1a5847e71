/*
 * Checks that plan_requests, under a default layout, merges cues of equal text into one request
 * and that the plan's parts lead each cue back to it.
 */
#include "translation/request_plan.hpp"

#include <gtest/gtest.h>

namespace translation {
namespace {

// The same texts share one request, numbered in the order of first use: the first part's
// place, every cue counted, tags as letters if any of its cues holds them.
TEST(RequestPlan, TheSameTextsShareTheRequestOfTheirFirstUse) {
    // The explicit length keeps the NUL and what follows; built from the bare literal, the text
    // would be "a" and join that request. "a " differs by its space alone, so texts must match
    // exactly.
    const std::vector<std::string> texts = {"b", "a", "b", "", "a", std::string("a\0b", 3), "b", "a "};
    std::vector<subtitles::Subtitle> cues;
    for (const std::string& text : texts) cues.push_back({"1", "t", text});
    // Cue 6 is the third "b": the flag must reach a request first made, without it, for cue 0.
    cues[6].tags_are_text = true;
    const RequestPlan plan = plan_requests(cues, {});

    struct Expected {
        std::string text;
        RequestPlan::Count first_cue, cues;
        bool unsent, tags_are_text;
    };
    const std::vector<Expected> expected = {{"b", 0, 3, false, true},
                                            {"a", 1, 2, false, false},
                                            {"", 3, 1, true, false},
                                            {std::string("a\0b", 3), 5, 1, false, false},
                                            {"a ", 7, 1, false, false}};
    // Stops here on a mismatch, since the loop indexes plan.requests by the expected size.
    ASSERT_EQ(plan.requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RequestPlan::Request& request = plan.requests[i];
        EXPECT_EQ(request.text, expected[i].text) << i;
        EXPECT_EQ(request.first_cue, expected[i].first_cue) << i;
        EXPECT_EQ(request.first_count, 1U) << i;
        EXPECT_EQ(request.cues, expected[i].cues) << i;
        EXPECT_EQ(request.unsent, expected[i].unsent) << i;
        EXPECT_EQ(request.tags_are_text, expected[i].tags_are_text) << i;
    }
    std::vector<RequestPlan::Count> requests;
    for (const RequestPlan::Part& part : plan.parts) requests.push_back(part.request);
    // One part per cue, in cue order: cues 0, 2 and 6 hold "b", hence request 0 at those places.
    EXPECT_EQ(requests, (std::vector<RequestPlan::Count>{0, 1, 0, 2, 1, 3, 0, 4}));
    EXPECT_TRUE(parts_are_lone_cues(plan, {}));
}

TEST(RequestPlan, NoCueNoRequest) {
    const RequestPlan plan = plan_requests({}, {});
    EXPECT_TRUE(plan.requests.empty());
    EXPECT_TRUE(plan.parts.empty());
}

}  // namespace
}  // namespace translation
