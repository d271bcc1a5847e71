/*
 * Turns a timing into its canonical line and back, and tells whether a looser line can pass for a
 * timing line. The strict path compares fixed offsets and yields milliseconds. The loose path
 * moves one position through the line, each helper leaving it after what it took, and yields only
 * yes or no. No state is kept between calls.
 */
#include "subtitles/lines.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "subtitles/digits.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {

namespace {

// What shows nothing: the Unicode white space (line breaks aside) and the
// default-ignorable code points (joiners, direction marks, soft hyphens,
// variation selectors, fillers, tags), as ranges of code points.
constexpr std::array<std::pair<char32_t, char32_t>, 22> kInvisible = {{
    {0x09, 0x09},     {0x20, 0x20},       {0xA0, 0xA0},       {0xAD, 0xAD},       {0x34F, 0x34F},   {0x61C, 0x61C},
    {0x115F, 0x1160}, {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x200F}, {0x202A, 0x202F},
    {0x205F, 0x206F}, {0x3000, 0x3000},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
}};

// The widths are minimums: 3723004 ms gives "01:02:03,004", but 100 hours or more take a third
// digit, and such a line is then too long for read_canonical_timing.
void append_time(std::string& out, long long ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld,%03lld", ms / 3'600'000, ms / 60'000 % 60,
                  ms / 1000 % 60, ms % 1000);
    out += buffer;
}

constexpr std::string_view kCanonicalArrow = " --> ";
constexpr std::string_view kCanonicalTime = "00:00:00,000";

// "HH:MM:SS,mmm" at `pos`, in milliseconds.
std::optional<long long> canonical_time_at(std::string_view line, std::size_t pos) {
    if (line.size() < pos + kCanonicalTime.size()) return std::nullopt;
    long long fields[4] = {0, 0, 0, 0};
    int field = 0;
    for (std::size_t i = 0; i < kCanonicalTime.size(); ++i) {
        const char c = line[pos + i];
        // A '0' in the pattern stands for any ASCII digit; its other characters must match
        // exactly, and each one moves on to the next field.
        if (kCanonicalTime[i] != '0') {
            if (c != kCanonicalTime[i]) return std::nullopt;
            ++field;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        } else {
            fields[field] = fields[field] * 10 + (c - '0');
        }
    }
    // "01:02:03,004" gives 3723004. Fields are not held below 60, so "00:90:00,000" gives 5400000.
    return ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * 1000 + fields[3];
}

// Reads the digits at `pos`, of any script when the line is well-formed UTF-8; false if there are none.
bool digits(std::string_view line, std::size_t& pos, bool any_script) {
    const std::size_t start = pos;
    while (pos < line.size()) {
        const std::size_t length = utf8::length_at(line, pos);
        const auto byte = static_cast<unsigned char>(line[pos]);
        // any_script is tested before decode_at, so that bytes of a malformed line are never
        // decoded.
        const bool digit = byte < 0x80 ? (byte >= '0' && byte <= '9')
                                       : any_script && is_decimal_digit(utf8::decode_at(line, pos, length));
        if (!digit) break;
        pos += length;
    }
    return pos > start;
}

// [HH:]MM:SS then "," or "." and a fraction.
bool time_at(std::string_view line, std::size_t& pos, bool any_script) {
    // On false, `pos` may already have moved, so a caller cannot try again from it.
    int fields = 0;
    for (;;) {
        // A sign before a number is taken by readers that scan numbers as C does (ffmpeg's).
        if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) ++pos;
        if (!digits(line, pos, any_script)) return false;
        ++fields;
        if (pos >= line.size() || line[pos] != ':') break;
        ++pos;
    }
    // Two fields are MM:SS and three HH:MM:SS; "5,0" and "1:02:03:04,5" are refused.
    if (fields < 2 || fields > 3 || pos >= line.size() || (line[pos] != ',' && line[pos] != '.')) return false;
    ++pos;
    return digits(line, pos, any_script);
}

}  // namespace

std::string canonical_timing(const Timing& timing) {
    std::string line;
    line.reserve(29);
    append_time(line, timing.start_ms);
    line += kCanonicalArrow;
    append_time(line, timing.end_ms);
    return line;
}

std::optional<Timing> read_canonical_timing(std::string_view line) {
    constexpr std::size_t kEndAt = kCanonicalTime.size() + kCanonicalArrow.size();
    // The size is compared first, which keeps substr within the line.
    if (line.size() != kEndAt + kCanonicalTime.size() ||
        line.substr(kCanonicalTime.size(), kCanonicalArrow.size()) != kCanonicalArrow)
        return std::nullopt;
    const auto start = canonical_time_at(line, 0);
    const auto end = canonical_time_at(line, kEndAt);
    // Tests whether a time was read, not its value: "00:00:00,000" is a valid start.
    if (!start || !end) return std::nullopt;
    return Timing{*start, *end};
}

bool reads_as_timing_line(std::string_view line) {
    // Checked over the whole line: one malformed byte anywhere limits both times to ASCII digits.
    const bool any_script = !utf8::find_invalid(line).has_value();
    std::size_t pos = skip_invisible(line, 0);
    if (!time_at(line, pos, any_script)) return false;
    pos = skip_invisible(line, pos);
    if (!line.substr(pos).starts_with("-->")) return false;
    pos = skip_invisible(line, pos + 3);
    // What follows the second time is not looked at, and the spaces around the arrow are optional:
    // "0:01,5-->0:02,5" passes.
    return time_at(line, pos, any_script);
}

// Returns `pos` unchanged when nothing invisible is there or the line has ended; a length of 0
// stops the loop, so each turn moves forward.
std::size_t skip_invisible(std::string_view line, std::size_t pos) {
    const auto invisible_at = [&line](std::size_t at) -> std::size_t {
        if (at >= line.size()) return 0;
        const std::size_t length = utf8::sequence_length(line, at);
        if (length == 0) return 0;
        const char32_t c = utf8::decode_at(line, at, length);
        for (const auto& [first, last] : kInvisible)
            if (c >= first && c <= last) return length;
        return 0;
    };
    while (const std::size_t n = invisible_at(pos)) pos += n;
    return pos;
}

}  // namespace subtitles
