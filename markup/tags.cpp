/*
 * Copies a text while leaving out the tags of one TagKinds value. remove_tags jumps between the
 * bytes that may start a tag and asks removed_at how many bytes go there. That one compares exact
 * spellings through as_servers_write, or leaves the loose reading to tag_at.
 */
#include "markup/tags.hpp"

#include <algorithm>
#include <array>

#include "markup/formatting.hpp"
#include "utf8/ascii.hpp"

namespace markup {

namespace {

// Whether the tag is one that servers add, exactly as they write it.
bool as_servers_write(std::string_view tag) {
    static constexpr std::array<std::string_view, 5> kFixed = {"<i>", "</i>", "<b>", "</b>", "</font>"};
    if (std::find(kFixed.begin(), kFixed.end(), tag) != kFixed.end()) return true;
    constexpr std::string_view kFontOpen = "<font color=\"#";
    constexpr std::string_view kFontClose = "\">";
    constexpr std::size_t kDigits = 6;
    // The exact size, 14 + 6 + 2 = 22 bytes, is checked first because substr throws when its start
    // lies past the end.
    if (tag.size() != kFontOpen.size() + kDigits + kFontClose.size()) return false;
    const std::string_view digits = tag.substr(kFontOpen.size(), kDigits);
    return tag.starts_with(kFontOpen) && tag.ends_with(kFontClose) &&
           std::all_of(digits.begin(), digits.end(), utf8::ascii::is_hex_digit);
}

// The length of the tag of these kinds that starts at `pos`, or 0.
std::size_t removed_at(std::string_view text, std::size_t pos, TagKinds kinds) {
    if (text[pos] == '*')
        return kinds == TagKinds::added_by_servers && text.substr(pos).starts_with(kStrayItalic) ? kStrayItalic.size()
                                                                                                 : 0;
    if (kinds == TagKinds::kept) {
        const auto tag = tag_at(text, pos);
        return tag ? tag->length : 0;
    }
    // Each of their forms ends at its only ">".
    const std::size_t end = text.find('>', pos);
    if (end == std::string_view::npos) return 0;
    return as_servers_write(text.substr(pos, end + 1 - pos)) ? end + 1 - pos : 0;
}

}  // namespace

std::string remove_tags(std::string_view text, TagKinds kinds) {
    const std::string_view starts = kinds == TagKinds::added_by_servers ? "<*" : "<";
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t pos = text.find_first_of(starts); pos != std::string_view::npos;
         pos = text.find_first_of(starts, pos)) {
        const std::size_t length = removed_at(text, pos, kinds);
        if (length == 0) {
            // Only one byte is passed, so a tag behind a stray "<" is still found: "<x <i>" fails
            // at its first "<" and loses "<i>" at the second.
            ++pos;
            continue;
        }
        out.append(text.substr(from, pos - from));
        // `from` is the first byte not yet copied. The search goes on in the source, not in `out`,
        // so a tag formed by the removal stays: "<<i>i>" gives "<i>".
        from = pos += length;
    }
    return out.append(text.substr(from));
}

}  // namespace markup
