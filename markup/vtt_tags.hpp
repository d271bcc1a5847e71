// The tags of WebVTT cue text, as browsers read them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace markup::vtt {

// A tag: "<" up to the next ">" on the same line, with no other "<" before it.
struct Tag {
    std::size_t end = 0;  // past its ">"
    enum class Kind { start, end, timestamp } kind = Kind::start;
    std::string_view name;  // of a start or end tag
};

// The tag that starts at `pos`, if one does.
std::optional<Tag> tag_at(std::string_view text, std::size_t pos);

// The tags whose name WebVTT knows: c i b u v lang ruby rt.
bool known_name(std::string_view name);

// Of them, those that may wrap a whole cue or line: all but ruby and rt.
bool wrapping_name(std::string_view name);

}  // namespace markup::vtt
