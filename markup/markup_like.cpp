#include "markup/markup_like.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace markup {

std::size_t markup_length(std::string_view text, std::size_t pos) {
    // The tags of WebVTT and SubRip cues, and the HTML that servers write.
    static constexpr std::array<std::string_view, 16> kNames = {
        "b", "i", "u", "s", "c", "v", "rt", "ruby", "lang", "font", "span", "br", "em", "strong", "sub", "sup"};
    if (pos >= text.size() || text[pos] != '<') return 0;
    // A known name starts it, after "/" for a closing tag: "a < b > c", "<salut>" and "<http://x>" are text.
    const std::size_t name = pos + 1 < text.size() && text[pos + 1] == '/' ? pos + 2 : pos + 1;
    std::size_t name_end = name;
    while (name_end < text.size() && std::isalpha(static_cast<unsigned char>(text[name_end])) != 0) ++name_end;
    if (name_end == text.size() || std::string_view(" \t./>").find(text[name_end]) == std::string_view::npos) return 0;
    std::string lower;
    for (std::size_t i = name; i < name_end; ++i)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
    if (std::find(kNames.begin(), kNames.end(), lower) == kNames.end()) return 0;
    const std::size_t close = text.find_first_of("<>\n", pos + 1);
    if (close == std::string_view::npos || text[close] != '>' || close - pos >= kLongestTag) return 0;
    return close + 1 - pos;
}

bool breaks_words(std::string_view tag) {
    return tag.size() >= 4 && tag[0] == '<' && std::tolower(static_cast<unsigned char>(tag[1])) == 'b' &&
           std::tolower(static_cast<unsigned char>(tag[2])) == 'r' &&
           std::string_view(" \t/>").find(tag[3]) != std::string_view::npos;
}

}  // namespace markup
