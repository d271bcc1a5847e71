// The formatting of a cue kept through translation: the tags that wrap a whole
// cue or a whole line and a leading {\...} block are taken off before the text
// is sent and put back afterwards; each speaker's line goes as a text of its
// own; the tags inside a line travel with the text and come back repaired.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markup/tags.hpp"

namespace markup {

// A tag of the four kinds kept, <i>, <b>, <u> and <font ...>, opening or
// closing, read loosely: any case, spaces anywhere inside ("</ i>", "< I >").
struct Tag {
    std::size_t length = 0;  // bytes of the text
    std::string name;        // "i", "b", "u" or "font", lower case
    bool closing = false;
    std::string written;  // the tag well-formed: its bytes when they were, else without the stray spaces
};

// The tag that starts at `pos`, if one does.
std::optional<Tag> tag_at(std::string_view text, std::size_t pos);

struct FoundTag {
    std::size_t pos = 0;  // bytes
    Tag tag;
};

// Every tag of the text, in order.
std::vector<FoundTag> find_tags(std::string_view text);

// The closing tag for an opening one as written: "</I>" for "<I>", "</FONT>" for "<FONT COLOR=...>".
std::string closing_for(std::string_view open);

// The dash that marks a speaker at the start of the line, with the spaces after
// it, when words follow: not a minus sign glued to a number ("-5"), nor "--".
// A space parts a speaker's dash from a number: "- 50% off!".
std::string speaker_dash(std::string_view line);

// Each piece with the tags still open at its end closed there and opened again
// at the start of the next one. The pieces' tags are balanced as a whole.
std::vector<std::string> close_at_ends(const std::vector<std::string>& pieces);

// An opening tag and its closing one, as written around what they wrap, with
// the spaces between them and it.
struct Wrapper {
    std::string open;
    std::string close;
};

// Consecutive lines of a cue that go as one text: a speaker's line (with the
// lines that follow it without a dash of their own), or lines that carry the
// same wrappers.
struct Segment {
    std::vector<Wrapper> outer;  // around each of its lines, outside the dash, outermost first
    std::string dash;            // the speaker's dash and the spaces after it, or ""
    std::vector<Wrapper> inner;  // around each of its lines, inside the dash, outermost first
    std::string text;            // what is sent: its lines without their wrappers, joined by a space
};

// A cue's text taken apart.
struct CueMarkup {
    std::string block;              // the {\...} blocks at its start, with the spaces after them
    std::vector<Wrapper> wrappers;  // around the whole cue, outermost first
    std::vector<Segment> segments;  // at least one, in order
};

// Takes the markup off a cue's text. A wrapper is an opening tag at the start
// and a closing one of the same name at the end that pair with each other; a
// cue's lines that all begin with a dash or carry wrappers of their own make
// segments. Well-formed tags are kept byte for byte; mangled ones are written
// well-formed.
CueMarkup take_apart(std::string_view text);

// A cue whose "<" are letters (Subtitle::tags_are_text) has no markup to take
// off: its segments are its speakers, each line that begins with a dash
// starting one, the others joined to the one before by a space.
CueMarkup speakers_of(std::string_view text);

// The formatting that both texts share around their lines, for --sentences:
// two segments of consecutive cues may make one request only when it is the same.
bool same_formatting(const CueMarkup& a, const Segment& sa, const CueMarkup& b, const Segment& sb);

// The tags of `answer`, a translation of `sent`, made well-formed and balanced:
// mangled tags repaired and written as `sent` wrote them ("<I>" where it had
// "<I>", "<i>" for "< i >" where it had "<i>"), those that cannot be paired
// (and pairs around nothing but spaces) dropped, and the stray "*i>" of some
// servers too, and the tags the server broke ("<i mot", "<b c>"), unless
// `sent` held such text itself. Other text stays as it is.
std::string repair_tags(std::string_view answer, std::string_view sent);

// The text without a tag left: taking one out can make another of what was
// around it ("<font a<i>b>" gives "<font ab>"), so until none is left.
std::string without_any_tags(std::string text);

// Whether every tag of the text is well-formed and closed in the order opened.
bool tags_balanced(std::string_view text);

}  // namespace markup
