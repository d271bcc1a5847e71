// What both SubRip readers look for in a text: digits of any script, timing lines,
// lines. Internal to subtitles/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "subtitles/lines.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {

using utf8::kByteOrderMark;
constexpr std::size_t kQuoteBytes = 1024;

// Turns the line feeds of text[from...] into spaces: the lines of a cue joined.
inline void join_lines(std::string& text, std::size_t from = 0) {
    char* const end = text.data() + text.size();
    for (char* c = text.data() + from; (c = static_cast<char*>(std::memchr(c, '\n', end - c))) != nullptr;) *c++ = ' ';
}

// Reads LF-only, well-formed UTF-8 text. Positions are byte offsets; a line is
// [start, end) with `end` at its LF or at the end of the text.
class TextScan {
public:
    explicit TextScan(std::string_view text) : s_(text) {}

    std::string_view text() const { return s_; }
    // The line [start, end) for a report: at most its first kQuoteBytes bytes.
    std::string quote(std::size_t start, std::size_t end) const {
        return std::string(s_.substr(start, std::min(end - start, kQuoteBytes)));
    }
    std::size_t size() const { return s_.size(); }

    // The small steps below run for every byte or line of a file: they stay inline.
    std::size_t line_end(std::size_t pos) const {
        if (pos >= s_.size()) return s_.size();
        const void* lf = std::memchr(s_.data() + pos, '\n', s_.size() - pos);
        return lf == nullptr ? s_.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - s_.data());
    }
    std::size_t char_length(std::size_t pos) const {
        return static_cast<unsigned char>(s_[pos]) < 0x80 ? 1 : other_char_length(pos);
    }

    // Length in bytes of the decimal digit at pos, or 0; `value` gets its value.
    std::size_t digit_at(std::size_t pos, int& value) const {
        if (pos >= s_.size()) return 0;
        const auto b = static_cast<unsigned char>(s_[pos]);
        if (b >= 0x80) return other_digit_at(pos, value);
        value = b - '0';
        return b >= '0' && b <= '9' ? 1 : 0;
    }
    std::size_t digit_at(std::size_t pos) const {
        int value = 0;
        return digit_at(pos, value);
    }
    std::size_t digits_end(std::size_t pos) const {
        while (const std::size_t len = digit_at(pos)) pos += len;
        return pos;
    }
    bool literal(std::size_t& pos, std::string_view lit) const {
        if (s_.substr(pos, lit.size()) != lit) return false;
        pos += lit.size();
        return true;
    }

    // "HH:MM:SS,mmm --> HH:MM:SS,mmm" exactly, digits of any script: the default reading.
    bool strict_timing(std::size_t& pos) const { return strict_time(pos) && literal(pos, " --> ") && strict_time(pos); }
    // The whole line [start, end) is a strict timing line.
    bool is_strict_timing_line(std::size_t start, std::size_t end) const;
    // The whole line is a timing line in one of its usual variants (see parse_srt_text).
    std::optional<Timing> lenient_timing_line(std::size_t start, std::size_t end) const;
    // The line has the shape of a timing line, whether or not either reading can take
    // it: it starts with a time (digits joined by ":") followed by an arrow or by a
    // second time. Every line that either reading takes has this shape.
    bool looks_like_timing_line(std::size_t start, std::size_t end) const;
    // The line is a cue number: digits, with nothing but white space around them.
    // Sets [digits_start, digits_stop) to the digits.
    bool number_line(std::size_t start, std::size_t end, std::size_t& digits_start, std::size_t& digits_stop) const;
    // The line holds nothing but white space.
    bool is_blank(std::size_t start, std::size_t end) const;

private:
    std::size_t other_char_length(std::size_t pos) const;
    std::size_t other_digit_at(std::size_t pos, int& value) const;
    // Exactly `count` digits at pos; moves past them.
    bool digits(std::size_t& pos, int count) const {
        for (int i = 0; i < count; ++i) {
            const std::size_t len = digit_at(pos);
            if (len == 0) return false;
            pos += len;
        }
        return true;
    }
    // HH:MM:SS,mmm
    bool strict_time(std::size_t& pos) const {
        return digits(pos, 2) && literal(pos, ":") && digits(pos, 2) && literal(pos, ":") && digits(pos, 2) &&
               literal(pos, ",") && digits(pos, 3);
    }
    std::optional<long long> lenient_time(std::size_t& pos, std::size_t end) const;
    bool skip_arrow(std::size_t& pos, std::size_t end) const;
    std::size_t skip_spaces(std::size_t pos, std::size_t end) const;
    // Digits joined by ":" (a space may follow each ":"), as many as there are: moves
    // `pos` past all it looked at, and says whether there was at least one ":".
    bool colon_run(std::size_t& pos, std::size_t end) const;

    std::string_view s_;
};

}  // namespace subtitles
