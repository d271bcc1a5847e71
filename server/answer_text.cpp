#include "server/answer_text.hpp"

#include <array>
#include <string>

#include "markup/markup_like.hpp"
#include "subtitles/lines.hpp"
#include "utf8/utf8.hpp"

namespace server {

namespace {

// What becomes one line feed, longest first.
constexpr std::array<std::string_view, 5> kLineBreaks = {"\r\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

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
        if (const std::size_t n = match_any(text.substr(i), kLineBreaks)) {
            out.push_back('\n');
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1 control
            i += 2;
            continue;
        }
        if (c == '\t') out.push_back(' ');
        if (c >= 0x80) out.push_back(text[i]);  // the lead byte of anything else
        ++i;
    }
    return out;
}

}  // namespace

bool shows_only_markup(std::string_view text) {
    std::string shown;
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t length = markup::markup_length(text, pos)) {
            pos += length;
        } else {
            shown.push_back(text[pos++]);
        }
    }
    for (const std::string_view line : utf8::split(shown, '\n'))
        if (!subtitles::shows_nothing(line)) return false;
    return true;
}

std::string clean_text(std::string_view text) {
    const std::string flat = one_break_per_line_feed(text);
    std::string out;
    out.reserve(flat.size());
    for (const std::string_view line : utf8::split(flat, '\n')) {
        if (subtitles::shows_nothing(line)) continue;
        if (!out.empty()) out.push_back('\n');
        out.append(line);
    }
    return out;
}

std::optional<std::string_view> find_timing_line(std::string_view text) {
    for (const std::string_view line : utf8::split(text, '\n'))
        if (subtitles::reads_as_timing_line(line)) return line;
    return std::nullopt;
}

}  // namespace server
