// The lenient reading of SubRip text (see parse_srt_text). Internal to subtitles/.
#pragma once

#include <string_view>

#include "subtitles/srt_reader.hpp"

namespace subtitles {

// `text` has LF line ends only and is well-formed UTF-8.
Document read_leniently(std::string_view text, bool line_breaks = false);

// What read_leniently would find, without keeping the text of the cues.
LenientForecast forecast_lenient_reading(std::string_view text);

}  // namespace subtitles
