// Strict UTF-8 checking and the Unicode decimal-digit test used by the SRT reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace subtitles::utf8 {

// Where the first byte sequence that is not well-formed UTF-8 starts.
struct InvalidSequence {
    std::size_t offset;  // byte offset from the start of the text
    std::size_t line;    // 1-based, counting LF, CR LF and lone CR as line ends
    std::size_t column;  // 1-based, in bytes from the start of the line
    unsigned char byte;  // the offending byte
};

// Finds the first ill-formed sequence: stray continuation bytes, overlong forms,
// surrogates, code points above U+10FFFF and sequences cut short all count.
std::optional<InvalidSequence> find_invalid(std::string_view text);

// Decodes the code point that starts at `pos` in well-formed UTF-8 text and
// stores its length in bytes in `length`.
char32_t decode(std::string_view text, std::size_t pos, std::size_t& length);

// True for every character of Unicode category Nd (decimal digits of all scripts).
bool is_decimal_digit(char32_t c);

// The value of a decimal digit of any script (0 to 9), or -1 for any other character.
int decimal_digit_value(char32_t c);

}  // namespace subtitles::utf8
