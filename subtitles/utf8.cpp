/*
 * Checks that text is well-formed UTF-8, decodes single code points and gives the value of decimal
 * digits of any script. A text has to pass find_invalid before decode is used on it, since decode
 * checks nothing and reads as many bytes as the first one announces. The checker skips plain ASCII
 * in blocks and looks at the rest one sequence at a time. Digit values come from a binary search
 * in a table sorted by code point.
 */
#include "subtitles/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace subtitles::utf8 {

namespace {

// The ranges of Unicode category Nd (Unicode 14).
constexpr std::array<std::pair<char32_t, char32_t>, 62> kDecimalDigits{{
    {0x30, 0x39},       {0x660, 0x669},     {0x6F0, 0x6F9},     {0x7C0, 0x7C9},     {0x966, 0x96F},
    {0x9E6, 0x9EF},     {0xA66, 0xA6F},     {0xAE6, 0xAEF},     {0xB66, 0xB6F},     {0xBE6, 0xBEF},
    {0xC66, 0xC6F},     {0xCE6, 0xCEF},     {0xD66, 0xD6F},     {0xDE6, 0xDEF},     {0xE50, 0xE59},
    {0xED0, 0xED9},     {0xF20, 0xF29},     {0x1040, 0x1049},   {0x1090, 0x1099},   {0x17E0, 0x17E9},
    {0x1810, 0x1819},   {0x1946, 0x194F},   {0x19D0, 0x19D9},   {0x1A80, 0x1A89},   {0x1A90, 0x1A99},
    {0x1B50, 0x1B59},   {0x1BB0, 0x1BB9},   {0x1C40, 0x1C49},   {0x1C50, 0x1C59},   {0xA620, 0xA629},
    {0xA8D0, 0xA8D9},   {0xA900, 0xA909},   {0xA9D0, 0xA9D9},   {0xA9F0, 0xA9F9},   {0xAA50, 0xAA59},
    {0xABF0, 0xABF9},   {0xFF10, 0xFF19},   {0x104A0, 0x104A9}, {0x10D30, 0x10D39}, {0x11066, 0x1106F},
    {0x110F0, 0x110F9}, {0x11136, 0x1113F}, {0x111D0, 0x111D9}, {0x112F0, 0x112F9}, {0x11450, 0x11459},
    {0x114D0, 0x114D9}, {0x11650, 0x11659}, {0x116C0, 0x116C9}, {0x11730, 0x11739}, {0x118E0, 0x118E9},
    {0x11950, 0x11959}, {0x11C50, 0x11C59}, {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9}, {0x16A60, 0x16A69},
    {0x16AC0, 0x16AC9}, {0x16B50, 0x16B59}, {0x1D7CE, 0x1D7FF}, {0x1E140, 0x1E149}, {0x1E2F0, 0x1E2F9},
    {0x1E950, 0x1E959}, {0x1FBF0, 0x1FBF9},
}};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence at `pos`, or 0 if it is ill-formed
// (the Unicode standard's table of well-formed byte sequences).
std::size_t sequence_length(std::string_view s, std::size_t pos) {
    // Past the end this gives 0, which is no continuation byte, so a sequence cut short by the end
    // of the text is refused without reading outside it.
    const auto at = [&](std::size_t i) -> unsigned char {
        return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0;
    };
    const unsigned char b0 = at(0);
    if (b0 < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; like stray
    // continuation bytes, they fall through to the final return.
    if (b0 >= 0xC2 && b0 <= 0xDF) return is_continuation(at(1)) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // E0 9F BF would spell U+07FF, which fits in two bytes, and ED A0 80 would be the
        // surrogate U+D800.
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        return at(1) >= lo && at(1) <= hi && is_continuation(at(2)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        // F0 8F BF BF would spell U+FFFF, which fits in three bytes, and F4 90 80 80 would be
        // U+110000.
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        return at(1) >= lo && at(1) <= hi && is_continuation(at(2)) && is_continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

// Line and column of a byte, for the error message: only computed on failure.
InvalidSequence locate(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        // CR LF counts once: the LF closes the line.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            line_start = i + 1;
        }
    }
    return InvalidSequence{offset, line, offset - line_start + 1, static_cast<unsigned char>(text[offset])};
}

}  // namespace

std::optional<InvalidSequence> find_invalid(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
        // Most subtitle text is ASCII: skip it eight bytes at a time.
        while (pos + 8 <= size) {
            std::uint64_t word;
            // Copied because the bytes need not be aligned for a 64-bit read. The mask tests the
            // top bit of each byte, so byte order does not matter.
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            pos += 8;
        }
        // The blocks may have used up the text exactly, as with 16 ASCII bytes; text[pos] would
        // then be out of range.
        if (pos >= size) break;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            // Steps up to the non-ASCII byte that stopped the blocks, or through a tail shorter
            // than eight bytes.
            ++pos;
            continue;
        }
        const std::size_t len = sequence_length(text, pos);
        if (len == 0) return locate(text, pos);
        pos += len;
    }
    return std::nullopt;
}

char32_t decode(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    const auto cont = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]) & 0x3F);
    };
    // For C3 A9, 0x03 << 6 is 0xC0, and 0x29 from the second byte makes it U+00E9.
    if (b0 < 0xE0) {
        length = 2;
        return (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    }
    if (b0 < 0xF0) {
        length = 3;
        return (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    }
    length = 4;
    return (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

bool is_decimal_digit(char32_t c) { return decimal_digit_value(c) >= 0; }

int decimal_digit_value(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
    // Finds the first range that starts after c, so the one before it is the only candidate. This
    // needs the table sorted by start.
    const auto it = std::upper_bound(kDecimalDigits.begin(), kDecimalDigits.end(), c,
                                     [](char32_t v, const auto& range) { return v < range.first; });
    // U+1D7D8 passes here: it lies ten places into the range from 0x1D7CE, and 10 % 10 makes it
    // the 0 of the second run.
    if (it == kDecimalDigits.begin() || c > std::prev(it)->second) return -1;
    // Every range is a whole number of runs of ten digits, each from 0 to 9.
    return static_cast<int>((c - std::prev(it)->first) % 10);
}

}  // namespace subtitles::utf8
