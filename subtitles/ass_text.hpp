// The Text field of an ASS/SSA Dialogue line: what of it is sent for
// translation, and the field written again around a translation. Internal to
// subtitles/ (see ass.cpp for the file around it).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace subtitles {

// A Text field taken apart. Override blocks ({...}) and drawings ({\p1}...{\p0})
// are never sent: the blocks and spaces at the start and end of each line
// (lines end at \N and \n) stay where they are; \i, \b and \u switched on and
// off inside a line go as <i>...</i>, <b>...</b>, <u>...</u> (and then so do
// the blocks of that style at the ends of every line); other blocks and
// drawings inside a line are put at its start, or at its end when they only
// reset the style (\r). \h is sent as U+00A0.
class AssText {
public:
    // Reads a Text field; the unit's lines are joined by LF when `line_breaks`, else by a space.
    AssText(std::string_view field, bool line_breaks);

    // The text to translate: "" when the field shows no text (only blocks,
    // drawings, breaks or spaces).
    const std::string& unit() const { return unit_; }
    // The text holds "<" as a letter: what looks like a tag in the unit may be its text.
    bool tags_are_text() const { return tags_are_text_; }
    // The field read is its unit alone, byte for byte: one line of text, no block, break, escape or
    // toggle. Every such field is written back alike (write depends on none of its text), and
    // its unit is its bytes in the file: a frame keeps one such AssText for all of them.
    bool plain(std::string_view field) const {
        return lines_.size() == 1 && lines_[0].shows && lines_[0].separator.empty() && lines_[0].lead.empty() &&
               lines_[0].trail.empty() && lines_[0].reopened.empty() && lines_[0].reset_end == 0 && toggles_.empty() &&
               karaoke_.empty() && !escapes_braces_ && !tags_are_text_ && unit_ == field;
    }

    // The field with `translation` in place of the unit's text: its lines are
    // written \N apart; its <i> <b> <u> tags (those of the kinds sent) become
    // the blocks they were, and its other tags go, unless the text holds "<" as
    // a letter (tags_are_text); nothing in it can make ASS syntax: braces become
    // parentheses (escaped braces stay so where the field had some, as a file
    // that escapes braces is read by renderers that know the escape), a
    // backslash before N, n, h or a block gets a word joiner
    // (U+2060) after it, U+00A0 is written \h and CR a space. The karaoke
    // blocks (\k, \K, \kf, \ko) are merged into one at the start that keeps
    // the line's total time.
    std::string write(std::string_view translation) const;

private:
    // One line of the field, between \N or \n breaks.
    struct Line {
        std::string separator;  // the break before it: "", "\\N" or "\\n"
        std::string lead;       // blocks, drawings and spaces written before its text
        std::string trail;      // and after it
        std::string text;       // its part of the unit while it is made; emptied then (see shows)
        // The tags that end `text` for toggles the trail switches on after a reset
        // ("{\\r}{\\i1}" at the line's end: "<i>"), and the bytes of the trail up to
        // that reset: written back, the reset comes before them, where it ended nothing yet.
        std::string reopened;
        std::size_t reset_end = 0;
        // A line without text after one with text: the tags of the toggles it switches, with which that
        // text ends, written back in it; the first `tags_before` before its reset, that ends `tags_reset_end`
        // bytes into its blocks (0: none), and the others after it.
        std::string tags;
        std::size_t tags_before = 0;
        std::size_t tags_reset_end = 0;
        bool shows = false;  // it has a part of the unit (a film holds many fields: the part is not kept twice)
    };
    // A style switched on and off inside lines: sent as a tag, written back as a block.
    struct Toggle {
        std::string on;   // e.g. "{\\i1}", as first written
        std::string off;  // e.g. "{\\i0}"
        bool sent = false;
    };

    // Each line's part of the unit joined into unit_, and let go.
    void join_unit(bool line_breaks);
    // The lines of a translation with as many as the unit, each with its blocks.
    void write_by_lines(std::string& out, const std::vector<std::string_view>& texts) const;
    void write_text_line(std::string& out, const Line& line, std::string_view text) const;
    void write_line(std::string& out, std::string_view text) const;
    // The tag of a sent toggle at the start of `text` written as its block: the tag's length, or 0.
    std::size_t write_toggle(std::string& out, std::string_view text) const;

    std::vector<Line> lines_;
    std::vector<Toggle> toggles_;  // i, b, u; none when no toggle goes as a tag (most fields)
    std::string karaoke_;          // the merged karaoke block, or ""
    std::string unit_;
    bool escapes_braces_ = false;  // the text sent holds \{ or \}
    bool tags_are_text_ = false;
};

}  // namespace subtitles
