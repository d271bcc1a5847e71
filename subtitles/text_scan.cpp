#include "subtitles/text_scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "subtitles/digits.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {

std::size_t TextScan::other_char_length(std::size_t pos) const { return utf8::length_at(s_, pos); }

// Reached for bytes from 0x80 up. `value` is negative when the character is no digit, so callers
// go by the returned length.
std::size_t TextScan::other_digit_at(std::size_t pos, int& value) const {
    const std::size_t len = utf8::length_at(s_, pos);
    value = decimal_digit_value(utf8::decode_at(s_, pos, len));
    return value >= 0 ? len : 0;
}

bool TextScan::is_strict_timing_line(std::size_t start, std::size_t end) const {
    std::size_t pos = start;
    // strict_timing stops after the last digit it needs, so the comparison with `end` is what
    // refuses trailing text.
    return strict_timing(pos) && pos == end;
}

std::size_t TextScan::skip_spaces(std::size_t pos, std::size_t end) const {
    while (pos < end && (s_[pos] == ' ' || s_[pos] == '\t')) ++pos;
    return pos;
}

namespace {

// Reads the digits (of any script) at `pos` into `value`, at most three: their
// count, or -1 at a fourth, where `pos` stays.
int read_digits(const TextScan& scan, std::size_t& pos, std::size_t end, int& value) {
    int count = 0;
    int digit = 0;
    for (std::size_t len = 0; pos < end && (len = scan.digit_at(pos, digit)) != 0; pos += len) {
        if (++count > 3) return -1;
        value = value * 10 + digit;
    }
    return count;
}

}  // namespace

// Groups of one to three digits joined by ":" (a space may follow each ":"), then
// maybe "," or "." and zero to three digits of fraction: [H:]M:S[,f] or H:M:S:f.
std::optional<long long> TextScan::lenient_time(std::size_t& pos, std::size_t end) const {
    std::array<int, 4> values{};
    std::array<int, 4> lengths{};
    int groups = 0;
    for (;;) {
        lengths[groups] = read_digits(*this, pos, end, values[groups]);
        if (lengths[groups++] <= 0) return std::nullopt;
        if (groups == 4 || pos >= end || s_[pos] != ':') break;
        pos = skip_spaces(pos + 1, end);
    }
    if (groups < 2) return std::nullopt;
    int fraction = 0;
    int fraction_digits = 0;
    if (groups == 4) {
        fraction = values[3];
        fraction_digits = lengths[3];
        groups = 3;
    } else if (pos < end && (s_[pos] == ',' || s_[pos] == '.')) {
        fraction_digits = read_digits(*this, ++pos, end, fraction);
        if (fraction_digits < 0) return std::nullopt;
    }
    const long long hours = groups == 3 ? values[0] : 0;
    const long long minutes = values[static_cast<std::size_t>(groups) - 2];
    const long long seconds = values[static_cast<std::size_t>(groups) - 1];
    if (seconds >= 60 || (groups == 3 && minutes >= 60)) return std::nullopt;
    constexpr std::array<long long, 4> kScale = {0, 100, 10, 1};  // ",4" is 400 ms, ",04" is 40 ms
    const long long ms =
        ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction * kScale[static_cast<std::size_t>(fraction_digits)];
    if (ms >= kHundredHoursMs) return std::nullopt;
    return ms;
}

// "-->", "->", "- >" and the like.
bool TextScan::skip_arrow(std::size_t& pos, std::size_t end) const {
    // `pos` moves only once the ">" is found, so after a failure the caller still stands at the
    // dash.
    if (pos >= end || s_[pos] != '-') return false;
    std::size_t p = pos + 1;
    while (p < end && (s_[p] == '-' || s_[p] == ' ')) ++p;
    if (p >= end || s_[p] != '>') return false;
    pos = p + 1;
    return true;
}

std::optional<Timing> TextScan::lenient_timing_line(std::size_t start, std::size_t end) const {
    std::size_t pos = skip_spaces(start, end);
    const auto from = lenient_time(pos, end);
    if (!from) return std::nullopt;
    pos = skip_spaces(pos, end);
    if (!skip_arrow(pos, end)) return std::nullopt;
    pos = skip_spaces(pos, end);
    const auto to = lenient_time(pos, end);
    // What follows the end time after a space (positions, words) is dropped.
    if (!to || (pos < end && s_[pos] != ' ' && s_[pos] != '\t')) return std::nullopt;
    return Timing{*from, *to};
}

bool TextScan::colon_run(std::size_t& pos, std::size_t end) const {
    const auto digit_run = [&] {
        const std::size_t from = pos;
        pos = std::min(digits_end(pos), end);
        return pos > from;
    };
    if (!digit_run()) return false;
    bool joined = false;
    while (pos < end && s_[pos] == ':') {
        pos = skip_spaces(pos + 1, end);
        // "1:02:" still counts as joined, "1:" does not; either way `pos` is already past the last
        // colon.
        if (!digit_run()) return joined;
        joined = true;
    }
    return joined;
}

bool TextScan::looks_like_timing_line(std::size_t start, std::size_t end) const {
    std::size_t pos = skip_spaces(start, end);
    // A leading "-" is let through, so a negative time has the shape even though lenient_time
    // refuses it.
    if (pos < end && s_[pos] == '-') ++pos;
    if (!colon_run(pos, end)) return false;
    // Then an arrow, or a second time. Whatever fails is passed over whole, so
    // that no byte is looked at twice.
    while (pos < end) {
        if (s_[pos] == '-') {
            std::size_t after = pos;
            if (skip_arrow(after, end)) return true;
            for (++pos; pos < end && (s_[pos] == '-' || s_[pos] == ' ');) ++pos;
        } else if (digit_at(pos) != 0) {
            // A run without ":", such as the 345 of "00:01:02,345", is passed over and the search
            // goes on after it.
            if (colon_run(pos, end)) return true;
        } else {
            pos += char_length(pos);
        }
    }
    return false;
}

bool TextScan::number_line(std::size_t start, std::size_t end, std::size_t& digits_start,
                           std::size_t& digits_stop) const {
    // White space around the digits, as the default reading lets pass.
    const auto skip_white = [&](std::size_t pos) {
        while (pos < end && utf8::ascii::is_space(s_[pos])) ++pos;
        return pos;
    };
    digits_start = skip_white(start);
    digits_stop = digits_end(digits_start);
    return digits_stop > digits_start && skip_white(digits_stop) == end;
}

bool TextScan::is_blank(std::size_t start, std::size_t end) const {
    for (std::size_t pos = start; pos < end; ++pos)
        if (!utf8::ascii::is_space(s_[pos])) return false;
    return true;
}

}  // namespace subtitles
