/*
 * Delimits one cue tag, classifies it by its first character, and tells which names are known or
 * may wrap text. The name in a Tag is a view into the caller's text, which must outlive it.
 */
#include "markup/vtt_tags.hpp"

#include <array>

#include "utf8/ascii.hpp"

namespace markup::vtt {

std::optional<Tag> tag_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || text[pos] != '<') return std::nullopt;
    std::size_t close = pos + 1;
    while (close < text.size() && text[close] != '>' && text[close] != '<' && text[close] != '\n' &&
           text[close] != '\r')
        ++close;
    if (close >= text.size() || text[close] != '>') return std::nullopt;
    Tag tag;
    tag.end = close + 1;
    const std::string_view inside = text.substr(pos + 1, close - pos - 1);
    if (!inside.empty() && utf8::ascii::is_digit(inside[0])) {
        tag.kind = Tag::Kind::timestamp;
    } else if (inside.starts_with('/')) {
        tag.kind = Tag::Kind::end;
        // The whole rest is the name: "</c.x>" gives "c.x", which known_name refuses.
        tag.name = inside.substr(1);
    } else {
        // "<c.yellow>" gives "c"; "<>" is a start tag with an empty name. Case is kept, and
        // known_name compares it exactly.
        tag.name = inside.substr(0, inside.find_first_of(". \t"));
    }
    return tag;
}

bool known_name(std::string_view name) {
    constexpr std::array<std::string_view, 8> kNames = {"c", "i", "b", "u", "v", "lang", "ruby", "rt"};
    for (const std::string_view known : kNames)
        if (name == known) return true;
    return false;
}

bool wrapping_name(std::string_view name) { return known_name(name) && name != "ruby" && name != "rt"; }

}  // namespace markup::vtt
