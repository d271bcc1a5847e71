/*
 * Steps through UTF-8 bytes by sequence. The lead byte announces a length, length_at checks it
 * against the bytes present, and decode_at assembles the bits for a length obtained that way.
 * Counting and looking for the last code point both rest on length_at, so they agree on where
 * sequences begin.
 */
#include "translation/code_points.hpp"

namespace translation::code_points {

namespace {

bool continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t announced_length(unsigned char lead) {
    // C0 and C1 could only begin overlong forms, hence the bound at C2; from F5 up, values would
    // pass U+10FFFF.
    if (lead < 0xC2) return 1;  // ASCII, or a byte that starts nothing
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return lead < 0xF5 ? 4 : 1;
}

}  // namespace

std::size_t length_at(std::string_view text, std::size_t pos) {
    const std::size_t announced = announced_length(static_cast<unsigned char>(text[pos]));
    std::size_t length = 1;
    while (length < announced && pos + length < text.size() &&
           continues(static_cast<unsigned char>(text[pos + length])))
        ++length;
    // An incomplete sequence yields 1, not the part matched: E2 82 followed by "a" is walked as
    // three single bytes.
    return length == announced ? length : 1;
}

// E2 82 AC with length 3 gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    switch (length) {
        case 1:
            return byte(0) < 0x80 ? byte(0) : U'\uFFFD';
        case 2:
            return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

std::size_t count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += length_at(text, pos)) ++n;
    return n;
}

char32_t last(std::string_view text, std::size_t& start) {
    // Back over at most three continuation bytes to a lead byte whose sequence ends here.
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const std::size_t pos = text.size() - back;
        if (continues(static_cast<unsigned char>(text[pos]))) continue;
        if (length_at(text, pos) == back) {
            start = pos;
            return decode_at(text, pos, back);
        }
        break;
    }
    // No lead byte accounts for the tail, so the final byte stands alone.
    start = text.size() - 1;
    return decode_at(text, start, 1);
}

}  // namespace translation::code_points
