// Lines of cue text that mean something to whoever reads a SubRip file: timing
// lines, in the forms readers take them in, and lines that show nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace subtitles {

// Every time is below 100 hours, the most that two digits of hours write.
constexpr long long kHundredHoursMs = 100LL * 3'600'000;

// The times of a timing line, in milliseconds.
struct Timing {
    long long start_ms;
    long long end_ms;
};

// "HH:MM:SS,mmm --> HH:MM:SS,mmm" for two times below 100 hours.
std::string canonical_timing(const Timing& timing);

// The times of a line that is exactly "HH:MM:SS,mmm --> HH:MM:SS,mmm" in ASCII
// digits, as canonical_timing writes it; nothing for any other line.
std::optional<Timing> read_canonical_timing(std::string_view line);

// The line reads as a timing line: a time on either side of "-->", a time being
// [HH:]MM:SS followed by "," or "." and a fraction (each number may carry a sign), in digits of any script
// (when the line is well-formed UTF-8), white space allowed around. Readers
// would take such a line for the start of a new cue.
bool reads_as_timing_line(std::string_view line);

// Past the characters at `pos` that show nothing: the Unicode white space (line
// breaks aside) and the default-ignorable code points (U+00AD, U+200B to U+200F,
// U+202A to U+202E, U+2060 to U+206F, U+FEFF, variation selectors...).
std::size_t skip_invisible(std::string_view line, std::size_t pos);

// The line holds nothing but such characters.
inline bool shows_nothing(std::string_view line) { return skip_invisible(line, 0) == line.size(); }

}  // namespace subtitles
