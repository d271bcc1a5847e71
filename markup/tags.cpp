#include "markup/tags.hpp"

#include <array>

#include "utf8/ascii.hpp"

namespace translation {

namespace {

// Length of the tag that starts at the front of `s`, or 0.
std::size_t tag_length(std::string_view s) {
    static constexpr std::array<std::string_view, 6> kFixed = {"<i>", "</i>", "<b>", "</b>", "*i>", "</font>"};
    for (const std::string_view tag : kFixed)
        if (s.starts_with(tag)) return tag.size();
    constexpr std::string_view kFontOpen = "<font color=\"#";
    constexpr std::string_view kFontClose = "\">";
    constexpr std::size_t kDigits = 6;
    if (s.starts_with(kFontOpen) && s.size() >= kFontOpen.size() + kDigits + kFontClose.size()) {
        const std::string_view digits = s.substr(kFontOpen.size(), kDigits);
        for (const char c : digits)
            if (!utf8::ascii::is_hex_digit(c)) return 0;
        if (s.substr(kFontOpen.size() + kDigits).starts_with(kFontClose))
            return kFontOpen.size() + kDigits + kFontClose.size();
    }
    return 0;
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
        if (len == 0) out.push_back(text[next]);
        pos = next + (len == 0 ? 1 : len);
    }
    return out;
}

}  // namespace translation
