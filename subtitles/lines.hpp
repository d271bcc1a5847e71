// Lines of cue text that mean something to whoever reads a SubRip file: timing
// lines, in the forms readers take them in, and lines that show nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace subtitles {

// The pieces of `text` between its `separator`s, empty ones included: "a,,b"
// gives "a", "", "b", and "" one empty piece. They are views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator);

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

// The length of the markup-like "<...>" at `pos`, or 0: a tag of WebVTT or
// SubRip cues or of the HTML servers write ("<c.yellow>", "</v>", "<br/>",
// "<font color=red>"; b i u s c v rt ruby lang font span br em strong sub sup,
// in any case), at most 200 bytes, within a line. "<salut>" or "<3" are text.
std::size_t markup_length(std::string_view text, std::size_t pos);

// Whether such a tag breaks a line (<br>, <br/>, in any case): left out, it
// leaves a space between the words it parted.
bool breaks_words(std::string_view tag);

// The line holds nothing but such characters.
inline bool shows_nothing(std::string_view line) { return skip_invisible(line, 0) == line.size(); }

}  // namespace subtitles
