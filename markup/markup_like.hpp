// What reads as markup in a cue's text, whatever its format: the "<...>" tags
// of SubRip and WebVTT cues and of the HTML that servers write, and the dash
// that marks a speaker.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace markup {

// A longer "tag" is text that happens to hold a "<".
constexpr std::size_t kLongestTag = 200;

// The length of the markup-like "<...>" at `pos`, or 0: a tag of WebVTT or
// SubRip cues or of the HTML servers write ("<c.yellow>", "</v>", "<br/>",
// "<font color=red>"; b i u s c v rt ruby lang font span br em strong sub sup,
// in any case), at most 200 bytes, within a line. "<salut>" or "<3" are text.
std::size_t markup_length(std::string_view text, std::size_t pos);

// Whether such a tag breaks a line (<br>, <br/>, in any case): left out, it
// leaves a space between the words it parted.
bool breaks_words(std::string_view tag);

// Where writing `text` into `out` goes on after such a tag that is left out (`after`: the byte after it):
// no second space where it stood between words, nor a first one at the start; a <br> still parts its
// words, with a space added to `out`.
std::size_t after_left_out_tag(std::string& out, std::string_view text, std::string_view tag, std::size_t after);

// Whether `text` holds a control that turns or reorders the text around it, which
// players obey: the embeddings and overrides U+202A to U+202E, the isolates U+2066 to U+2069.
bool has_direction_controls(std::string_view text);

// `text` without those controls: what a translation becomes where its source had none.
std::string without_direction_controls(std::string_view text);

// - – —: the marks of a new speaker.
inline bool is_dash(char32_t c) { return c == U'-' || c == U'–' || c == U'—'; }

// White space, which layout and sharing may remove or change; everything else they keep, in order.
inline bool is_white(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060 ||
           c == 0x3000 || c == 0xFEFF;
}

}  // namespace markup
