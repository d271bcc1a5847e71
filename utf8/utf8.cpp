/*
 * Checks, decodes, encodes and splits UTF-8 text held as plain bytes. sequence_length decides what
 * is well formed, and both the validation scan and the backward search for the last code point
 * rest on it. Decoding trusts the length it is given, so that length must come from the same
 * position first. A failed scan yields a position that the message functions put into words.
 */
#include "utf8/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace utf8 {

namespace {

// True for 0x80 to 0xBF, the bytes whose top two bits are 10.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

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

// The Unicode standard's table of well-formed byte sequences.
std::size_t sequence_length(std::string_view text, std::size_t pos) {
    // Past the end this gives 0, which fails every test on a following byte, so a sequence cut
    // short needs no bounds check of its own.
    const auto at = [&](std::size_t i) -> unsigned char {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0;
    };
    const unsigned char b0 = at(0);
    if (b0 < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) return is_continuation(at(1)) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        return at(1) >= lo && at(1) <= hi && is_continuation(at(2)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        return at(1) >= lo && at(1) <= hi && is_continuation(at(2)) && is_continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

char32_t decode_at(std::string_view text, std::size_t pos, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
    switch (length) {
        case 1:
            return byte(0) < 0x80 ? byte(0) : U'\uFFFD';
        case 2:
            // The masks strip the marker bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t last(std::string_view text, std::size_t& start) {
    // Back over at most three continuation bytes to a lead byte whose sequence ends here.
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const std::size_t pos = text.size() - back;
        if (is_continuation(static_cast<unsigned char>(text[pos]))) continue;
        // The sequence must end exactly at the end of the text. In C3 A9 A9 the lead byte is three
        // back but its length is 2, so the last byte alone is returned, as U+FFFD.
        if (length_at(text, pos) == back) {
            start = pos;
            return decode_at(text, pos, back);
        }
        break;
    }
    start = text.size() - 1;
    return decode_at(text, start, 1);
}

std::optional<InvalidSequence> find_invalid(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
        // Most subtitle text is ASCII: skip it eight bytes at a time.
        while (pos + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, sizeof word);
            // Tests the top bit of all eight bytes at once, whatever the byte order. On a hit, the
            // code below steps singly up to the non-ASCII byte.
            if ((word & 0x8080808080808080ULL) != 0) break;
            pos += 8;
        }
        if (pos >= size) break;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t len = sequence_length(text, pos);
        if (len == 0) return locate(text, pos);
        pos += len;
    }
    return std::nullopt;
}

std::string describe(const InvalidSequence& bad) {
    char where[160];
    // The offset is stored from 0 but shown from 1, like line and column.
    std::snprintf(where, sizeof where, "octet 0x%02X invalide ligne %zu, colonne %zu (octet n° %zu)", bad.byte,
                  bad.line, bad.column, bad.offset + 1);
    return where;
}

std::string not_utf8_message(const InvalidSequence& bad) { return "le fichier n'est pas en UTF-8 : " + describe(bad); }

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    // `<=` lets a trailing separator yield its last empty piece: for "a,", start reaches 2, the
    // size, and one more piece is added before start becomes 3.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace utf8
