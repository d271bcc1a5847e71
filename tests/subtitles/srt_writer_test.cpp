/*
 * Pins the exact text format_srt writes for a list of cues, and checks that parse_srt_text reads
 * such text back unchanged.
 */
#include "subtitles/srt_writer.hpp"

#include <gtest/gtest.h>

#include "subtitles/srt_reader.hpp"

namespace subtitles {
namespace {

const std::string kTime = "00:00:01,000 --> 00:00:02,500";

TEST(Writer, FormatsTheFixedLayout) {
    // The second cue has no text: the ends of its timing line, its empty text line and the closing
    // blank line make three line ends in a row.
    EXPECT_EQ(format_srt({{"007", kTime, "Bonjour"}, {"8", kTime, ""}}),
              "007\n" + kTime + "\nBonjour\n\n8\n" + kTime + "\n\n\n");
    EXPECT_EQ(format_srt({}), "");
}

TEST(Writer, RoundTripsThroughTheReader) {
    const std::vector<Subtitle> cues = {{"1", kTime, "Hello  world"}, {"02", kTime, ""}, {"3", kTime, "<i>é</i>"}};
    EXPECT_EQ(parse_srt_text(format_srt(cues)).subtitles, cues);
}

}  // namespace
}  // namespace subtitles
