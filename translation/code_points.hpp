// Walking UTF-8 text one code point at a time, without trusting it to be well formed.
#pragma once

#include <cstddef>
#include <string_view>

namespace translation::code_points {

// Length in bytes of the sequence that starts at `pos` (< text.size()): what
// its first byte announces, cut short at the first byte that does not continue
// it. A stray byte counts as a sequence of its own, so no walk ever stops
// inside a well-formed sequence nor runs past the end.
std::size_t length_at(std::string_view text, std::size_t pos);

// The code point of the sequence of `length` bytes at `pos`; a malformed one gives U+FFFD.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t length);

// The number of sequences in the text.
std::size_t count(std::string_view text);

// The last code point of the text and where it starts; the text must not be empty.
char32_t last(std::string_view text, std::size_t& start);

// - – —: the marks of a new speaker.
inline bool is_dash(char32_t c) { return c == U'-' || c == U'–' || c == U'—'; }

}  // namespace translation::code_points
