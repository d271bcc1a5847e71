// UTF-8, the leaf library that every layer may use: the length and code point of
// each sequence, the check for well-formed text and the words for where it fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace utf8 {

// U+FEFF in UTF-8, as some editors write it at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Length of the well-formed sequence that starts at `pos` (< text.size()), or 0
// when it is ill-formed: stray continuation bytes, overlong forms, surrogates,
// code points above U+10FFFF and sequences cut short all are.
std::size_t sequence_length(std::string_view text, std::size_t pos);

// The length to step over at `pos` (< text.size()) in text that may not be well
// formed: that of the well-formed sequence there, or 1 for a byte that starts
// none, so that no walk ever stops inside a sequence nor runs past the end.
inline std::size_t length_at(std::string_view text, std::size_t pos) {
    const std::size_t length = static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : sequence_length(text, pos);
    return length == 0 ? 1 : length;
}

// The code point of the sequence of `length` bytes at `pos`, as length_at gives
// it; a byte that starts no sequence gives U+FFFD.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t length);

// Appends the UTF-8 sequence of `c` (at most U+10FFFF) to `out`.
void append(std::string& out, char32_t c);

// The last code point of the text and where it starts; the text must not be empty.
char32_t last(std::string_view text, std::size_t& start);

// Where the first byte sequence that is not well-formed UTF-8 starts.
struct InvalidSequence {
    std::size_t offset;  // byte offset from the start of the text
    std::size_t line;    // 1-based, counting LF, CR LF and lone CR as line ends
    std::size_t column;  // 1-based, in bytes from the start of the line
    unsigned char byte;  // the offending byte
};

// Finds the first ill-formed sequence, as sequence_length tells them.
std::optional<InvalidSequence> find_invalid(std::string_view text);

// "octet 0xE9 invalide ligne 3, colonne 4 (octet n° 21)".
std::string describe(const InvalidSequence& bad);

// "le fichier n'est pas en UTF-8 : " and where: how a message about such a
// file begins when it can say where the text stops being UTF-8.
std::string not_utf8_message(const InvalidSequence& bad);

// The pieces of `text` between its `separator`s, empty ones included: "a,,b"
// gives "a", "", "b", and "" one empty piece. They are views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator);

// Calls visit(pos, length, code point) for each code point of the text, as
// length_at and decode_at walk it.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit visit) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = length_at(text, pos);
        visit(pos, length, decode_at(text, pos, length));
        pos += length;
    }
}

}  // namespace utf8
