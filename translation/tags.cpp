#include "translation/tags.hpp"

#include <algorithm>
#include <array>

#include "subtitles/utf8.hpp"

namespace translation {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of the tag that starts at the front of `s`, or 0.
std::size_t tag_length(std::string_view s) {
    static constexpr std::array<std::string_view, 6> kFixed = {"<i>", "</i>", "<b>", "</b>", "*i>", "</font>"};
    for (const std::string_view tag : kFixed)
        if (s.starts_with(tag)) return tag.size();
    constexpr std::string_view kFontOpen = "<font color=\"#";
    constexpr std::string_view kFontClose = "\">";
    constexpr std::size_t kDigits = 6;
    // The size test keeps the substr calls below within the text: 14 + 6 + 2 = 22 bytes are
    // needed.
    if (s.starts_with(kFontOpen) && s.size() >= kFontOpen.size() + kDigits + kFontClose.size()) {
        const std::string_view digits = s.substr(kFontOpen.size(), kDigits);
        for (const char c : digits)
            if (!is_hex(c)) return 0;
        if (s.substr(kFontOpen.size() + kDigits).starts_with(kFontClose))
            return kFontOpen.size() + kDigits + kFontClose.size();
    }
    return 0;
}

// What becomes one line feed, longest first.
constexpr std::array<std::string_view, 5> kLineBreaks = {"\r\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// What a line may hold and still show nothing: the Unicode white space (line
// breaks aside) and the invisible U+180E, U+200B, U+2060 and U+FEFF.
// clang-format off
constexpr std::array<std::string_view, 22> kBlanks = {
    " ", "\t", "\xC2\xA0", "\xE1\x9A\x80", "\xE1\xA0\x8E",                     // U+0020 U+0009 U+00A0 U+1680 U+180E
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",  // U+2000 to U+2004
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",  // U+2005 to U+2009
    "\xE2\x80\x8A", "\xE2\x80\x8B", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE2\x81\xA0",  // U+200A U+200B U+202F U+205F U+2060
    "\xE3\x80\x80", "\xEF\xBB\xBF"};                                       // U+3000 U+FEFF
// clang-format on

// Length of the first of `candidates` that `text` starts with, or 0.
template <std::size_t N>
std::size_t match_any(std::string_view text, const std::array<std::string_view, N>& candidates) {
    for (const std::string_view candidate : candidates)
        if (text.starts_with(candidate)) return candidate.size();
    return 0;
}

// True for the bytes that stay as they are: all but controls, and the lead
// bytes of C1 controls and of U+2028 and U+2029.
bool is_plain(unsigned char c) { return c == '\n' || (c >= 0x20 && c != 0x7F && c != 0xC2 && c != 0xE2); }

// Line breaks of every kind as LF, tabs as spaces, no other control character.
std::string one_break_per_line_feed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t plain_end = i;
        while (plain_end < text.size() && is_plain(static_cast<unsigned char>(text[plain_end]))) ++plain_end;
        out.append(text.substr(i, plain_end - i));
        if ((i = plain_end) == text.size()) break;
        // Must come before the C1 test: U+0085 (C2 85) is in the C1 range and would be dropped
        // there instead of becoming LF.
        if (const std::size_t n = match_any(text.substr(i), kLineBreaks)) {
            out.push_back('\n');
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // At the end of the text next is 0, outside the C1 range, so a final 0xC2 is copied.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1 control
            i += 2;
            continue;
        }
        if (c == '\t') out.push_back(' ');
        // For U+20AC (E2 82 AC) only E2 is copied here; 82 and AC count as plain and go with the
        // next run. C0 controls other than tab, and DEL, match neither test and vanish.
        if (c >= 0x80) out.push_back(text[i]);  // the lead byte of anything else
        ++i;
    }
    return out;
}

std::size_t skip_blanks(std::string_view line, std::size_t pos) {
    while (const std::size_t n = match_any(line.substr(pos), kBlanks)) pos += n;
    return pos;
}

bool is_blank(std::string_view line) { return skip_blanks(line, 0) == line.size(); }

// Reads the digits at `pos`, of any script when the line is well-formed UTF-8; false if there are none.
bool digits(std::string_view line, std::size_t& pos, bool any_script) {
    const std::size_t start = pos;
    while (pos < line.size()) {
        std::size_t length = 1;
        const auto byte = static_cast<unsigned char>(line[pos]);
        const bool digit =
            byte < 0x80 ? (byte >= '0' && byte <= '9')
                        : any_script && subtitles::utf8::is_decimal_digit(subtitles::utf8::decode(line, pos, length));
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

bool reads_as_timing_line(std::string_view line) {
    const bool any_script = !subtitles::utf8::find_invalid(line).has_value();
    std::size_t pos = skip_blanks(line, 0);
    if (!time_at(line, pos, any_script)) return false;
    pos = skip_blanks(line, pos);
    if (!line.substr(pos).starts_with("-->")) return false;
    pos = skip_blanks(line, pos + 3);
    return time_at(line, pos, any_script);
}

}  // namespace

std::string remove_tags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t next = text.find_first_of("<*", pos);
        if (next == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, next - pos));
        const std::size_t len = tag_length(text.substr(next));
        // A character that starts no tag is kept and stepped over alone, so <<i> loses its tag and
        // leaves <.
        if (len == 0) out.push_back(text[next]);
        pos = next + (len == 0 ? 1 : len);
    }
    return out;
}

std::string clean_text(std::string_view text) {
    const std::string flat = one_break_per_line_feed(text);
    std::string out;
    out.reserve(flat.size());
    for (std::size_t start = 0; start <= flat.size();) {
        const std::size_t end = std::min(flat.find('\n', start), flat.size());
        const std::string_view line = std::string_view(flat).substr(start, end - start);
        if (!is_blank(line)) {
            if (!out.empty()) out.push_back('\n');
            out.append(line);
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::string_view> find_timing_line(std::string_view text) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (reads_as_timing_line(line)) return line;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace translation
