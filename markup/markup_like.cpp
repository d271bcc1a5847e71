/*
 * Measures markup in a cue's text by scanning bytes, and rebuilds text without it. A tag delimited
 * by markup_length can be handed to after_left_out_tag, which settles the spaces around the gap
 * and asks breaks_words whether the tag parted two words. Apart from that, both public direction
 * functions rest on direction_control_at, which tests a single byte position. Nothing is
 * remembered between calls.
 */
#include "markup/markup_like.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "utf8/ascii.hpp"

namespace markup {

std::size_t markup_length(std::string_view text, std::size_t pos) {
    // The tags of WebVTT and SubRip cues, and the HTML that servers write.
    static constexpr std::array<std::string_view, 16> kNames = {
        "b", "i", "u", "s", "c", "v", "rt", "ruby", "lang", "font", "span", "br", "em", "strong", "sub", "sup"};
    if (pos >= text.size() || text[pos] != '<') return 0;
    // A known name starts it, after "/" for a closing tag: "a < b > c", "<salut>" and "<http://x>" are text.
    const std::size_t name = pos + 1 < text.size() && text[pos + 1] == '/' ? pos + 2 : pos + 1;
    std::size_t name_end = name;
    while (name_end < text.size() && utf8::ascii::is_letter(text[name_end])) ++name_end;
    // The name must end at a space, tab, ".", "/" or ">". In "<b2>" the letters stop at "2", so it
    // is text, as is a name that runs to the end.
    if (name_end == text.size() || std::string_view(" \t./>").find(text[name_end]) == std::string_view::npos) return 0;
    const std::string lower = utf8::ascii::lowered(text.substr(name, name_end - name));
    if (std::find(kNames.begin(), kNames.end(), lower) == kNames.end()) return 0;
    const std::size_t close = text.find_first_of("<>\n", pos + 1);
    // close - pos is at most 199 here, so the length returned, one more, is at most kLongestTag. A
    // "<" or line break before the ">" makes it text.
    if (close == std::string_view::npos || text[close] != '>' || close - pos >= kLongestTag) return 0;
    return close + 1 - pos;
}

bool breaks_words(std::string_view tag) {
    return tag.size() >= 4 && tag[0] == '<' && utf8::ascii::lower(tag[1]) == 'b' && utf8::ascii::lower(tag[2]) == 'r' &&
           std::string_view(" \t/>").find(tag[3]) != std::string_view::npos;
}

std::size_t after_left_out_tag(std::string& out, std::string_view text, std::string_view tag, std::size_t after) {
    // In "a <i> b", `out` ends with a space and another follows the tag: the second is skipped,
    // which gives "a b".
    if ((out.empty() || out.back() == ' ') && after < text.size() && text[after] == ' ') ++after;
    // "a<br>b" becomes "a b"; a space on either side already parts the words, and none is added at
    // either end of the text.
    if (breaks_words(tag) && !out.empty() && out.back() != ' ' && after < text.size() && text[after] != ' ') out += ' ';
    return after;
}

namespace {

// The length of the direction control at `pos` (all three bytes from E2 80 or E2 81), or 0.
std::size_t direction_control_at(std::string_view text, std::size_t pos) {
    // Without the cast, a signed char would never equal 0xE2.
    if (pos + 3 > text.size() || static_cast<unsigned char>(text[pos]) != 0xE2) return 0;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    const auto third = static_cast<unsigned char>(text[pos + 2]);
    const bool embedding = second == 0x80 && third >= 0xAA && third <= 0xAE;  // U+202A to U+202E
    const bool isolate = second == 0x81 && third >= 0xA6 && third <= 0xA9;    // U+2066 to U+2069
    return embedding || isolate ? 3 : 0;
}

}  // namespace

bool has_direction_controls(std::string_view text) {
    // Other characters start with E2 too, the dash E2 80 93 among them, so a miss only moves the
    // search on.
    for (std::size_t pos = text.find('\xE2'); pos != std::string_view::npos; pos = text.find('\xE2', pos + 1))
        if (direction_control_at(text, pos) > 0) return true;
    return false;
}

std::string without_direction_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t length = direction_control_at(text, pos)) {
            pos += length;
            continue;
        }
        // Copying byte by byte keeps other characters whole: in valid UTF-8, E2 only ever starts a
        // character.
        out += text[pos++];
    }
    return out;
}

}  // namespace markup
