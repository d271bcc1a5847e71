// The removal of tags from a cue's text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace markup {

// What some servers leave of an italic tag.
constexpr std::string_view kStrayItalic = "*i>";

// The tags that remove_tags takes out.
enum class TagKinds {
    // Those that servers add to a text sent without its markup, exactly as they
    // write them: <i> </i> <b> </b>, the three characters *i>, <font color="#RRGGBB">
    // with exactly six hex digits, and </font>. Case-sensitive; any other tag,
    // spacing or attribute stays as it is.
    added_by_servers,
    // The four kinds that --keep_formatting keeps, read loosely (see tag_at):
    // <I>, < i > and <font color=red> go too, and *i> stays.
    kept,
};

// The text without its tags of these kinds, taken out left to right and without overlap.
std::string remove_tags(std::string_view text, TagKinds kinds = TagKinds::added_by_servers);

}  // namespace markup
