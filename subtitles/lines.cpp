#include "subtitles/lines.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "subtitles/digits.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {

namespace {

// clang-format off
constexpr std::array<std::string_view, 22> kInvisible = {
    " ", "\t", "\xC2\xA0", "\xE1\x9A\x80", "\xE1\xA0\x8E",                     // U+0020 U+0009 U+00A0 U+1680 U+180E
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",  // U+2000 to U+2004
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",  // U+2005 to U+2009
    "\xE2\x80\x8A", "\xE2\x80\x8B", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE2\x81\xA0",  // U+200A U+200B U+202F U+205F U+2060
    "\xE3\x80\x80", "\xEF\xBB\xBF"};                                       // U+3000 U+FEFF
// clang-format on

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
        if (kCanonicalTime[i] != '0') {
            if (c != kCanonicalTime[i]) return std::nullopt;
            ++field;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        } else {
            fields[field] = fields[field] * 10 + (c - '0');
        }
    }
    return ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * 1000 + fields[3];
}

// Reads the digits at `pos`, of any script when the line is well-formed UTF-8; false if there are none.
bool digits(std::string_view line, std::size_t& pos, bool any_script) {
    const std::size_t start = pos;
    while (pos < line.size()) {
        const std::size_t length = utf8::length_at(line, pos);
        const auto byte = static_cast<unsigned char>(line[pos]);
        const bool digit = byte < 0x80 ? (byte >= '0' && byte <= '9')
                                       : any_script && is_decimal_digit(utf8::decode_at(line, pos, length));
        if (!digit) break;
        pos += length;
    }
    return pos > start;
}

// [HH:]MM:SS then "," or "." and a fraction.
bool time_at(std::string_view line, std::size_t& pos, bool any_script) {
    int fields = 0;
    for (;;) {
        if (!digits(line, pos, any_script)) return false;
        ++fields;
        if (pos >= line.size() || line[pos] != ':') break;
        ++pos;
    }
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
    if (line.size() != kEndAt + kCanonicalTime.size() ||
        line.substr(kCanonicalTime.size(), kCanonicalArrow.size()) != kCanonicalArrow)
        return std::nullopt;
    const auto start = canonical_time_at(line, 0);
    const auto end = canonical_time_at(line, kEndAt);
    if (!start || !end) return std::nullopt;
    return Timing{*start, *end};
}

bool reads_as_timing_line(std::string_view line) {
    const bool any_script = !utf8::find_invalid(line).has_value();
    std::size_t pos = skip_invisible(line, 0);
    if (!time_at(line, pos, any_script)) return false;
    pos = skip_invisible(line, pos);
    if (!line.substr(pos).starts_with("-->")) return false;
    pos = skip_invisible(line, pos + 3);
    return time_at(line, pos, any_script);
}

std::size_t skip_invisible(std::string_view line, std::size_t pos) {
    const auto invisible_at = [&line](std::size_t at) -> std::size_t {
        for (const std::string_view candidate : kInvisible)
            if (line.substr(at).starts_with(candidate)) return candidate.size();
        return 0;
    };
    while (const std::size_t n = invisible_at(pos)) pos += n;
    return pos;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace subtitles
