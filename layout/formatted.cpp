#include "layout/formatted.hpp"

#include <algorithm>

#include "layout/line_breaking.hpp"
#include "layout/sentences.hpp"
#include "markup/markup_like.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace layout {

namespace {

// Where tags stood in a text that has been taken out of it: after how many
// visible code points.
struct Anchor {
    std::size_t visible_before = 0;
    std::string tag;
    bool closing = false;
};

struct Plain {
    std::string text;
    std::vector<Anchor> anchors;
};

// The text without the tags found, and where they stood.
Plain take_out(std::string_view text, const std::vector<markup::FoundTag>& tags) {
    Plain plain;
    std::size_t visible = 0;
    std::size_t from = 0;
    auto take_text = [&](std::size_t to) {
        const std::string_view part = text.substr(from, to - from);
        plain.text.append(part);
        utf8::for_each_code_point(part, [&](std::size_t, std::size_t, char32_t c) { visible += !markup::is_white(c); });
    };
    for (const markup::FoundTag& f : tags) {
        take_text(f.pos);
        plain.anchors.push_back({visible, f.tag.written, f.tag.closing});
        from = f.pos + f.tag.length;
    }
    take_text(text.size());
    return plain;
}

Plain take_tags_out(std::string_view text) { return take_out(text, markup::find_tags(text)); }

// Every markup-like tag of the text, in order, as written.
std::vector<markup::FoundTag> find_markup(std::string_view text) {
    std::vector<markup::FoundTag> found;
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos + 1))
        if (const std::size_t length = markup::markup_length(text, pos)) {
            markup::Tag tag;
            tag.length = length;
            tag.closing = text.substr(pos).starts_with("</");
            tag.written = std::string(text.substr(pos, length));
            found.push_back({pos, std::move(tag)});
            pos += length - 1;
        }
    return found;
}

// Puts the tags back into the pieces that a layout made of the plain text: an
// opening tag just before the visible code point that followed it, a closing
// one just after the one before it. What cannot be placed goes at the end.
template <typename Piece>
std::vector<std::string> put_tags_back(const std::vector<Piece>& pieces, const std::vector<Anchor>& anchors) {
    std::vector<std::string> out(pieces.size());
    std::size_t next = 0;
    std::size_t visible = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        utf8::for_each_code_point(piece, [&](std::size_t pos, std::size_t length, char32_t c) {
            if (!markup::is_white(c))
                while (next < anchors.size() && anchors[next].visible_before <= visible) out[i] += anchors[next++].tag;
            out[i].append(piece.substr(pos, length));
            if (markup::is_white(c)) return;
            ++visible;
            while (next < anchors.size() && anchors[next].closing && anchors[next].visible_before <= visible)
                out[i] += anchors[next++].tag;
        });
    }
    if (out.empty()) out.emplace_back();
    while (next < anchors.size()) out.back() += anchors[next++].tag;
    return out;
}

// A segment's translation as lines, broken if need be, each with its tags balanced.
// The other markup-like tags (a WebVTT "<v.loud Bob Jr>", "<c.red>") are no text
// either: a break never falls inside one, and they count for nothing.
std::vector<std::string> lay_out(std::string_view text, std::string_view dash, std::size_t max_line_length,
                                 std::string_view language) {
    const Plain plain = take_tags_out(text);
    if (max_line_length == 0) return markup::close_at_ends(put_tags_back(utf8::split(plain.text, '\n'), plain.anchors));
    const Plain shown = take_out(plain.text, find_markup(plain.text));
    // The dash counts towards the length of the first line.
    std::string broken = break_lines(std::string(dash) + shown.text, max_line_length, language);
    if (broken.starts_with(dash))
        broken.erase(0, dash.size());
    else
        broken = break_lines(shown.text, max_line_length, language);
    return markup::close_at_ends(put_tags_back(put_tags_back(utf8::split(broken, '\n'), shown.anchors), plain.anchors));
}

// A blank line would end the cue early in the file written.
std::string without_blank_lines(std::string_view text) {
    std::string out;
    for (const std::string_view line : utf8::split(text, '\n')) {
        if (utf8::ascii::trim_blanks(line).empty()) continue;
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

std::string opened(const std::vector<markup::Wrapper>& wrappers) {
    std::string s;
    for (const markup::Wrapper& w : wrappers) s += w.open;
    return s;
}

std::string closed(const std::vector<markup::Wrapper>& wrappers) {
    std::string s;
    for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) s += it->close;
    return s;
}

// A speaker's answer as one line, without a dash of its own in front: the
// source's dash goes there, and a line break or a dash from the server would
// read as another speaker.
std::string one_speaker(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string stripped = markup::remove_tags(text, markup::TagKinds::kept);
    const std::string dash = markup::speaker_dash(utf8::ascii::trim_blanks(stripped));
    if (!dash.empty()) {
        const std::size_t at = text.find(dash);
        if (at != std::string::npos &&
            utf8::ascii::trim_blanks(markup::remove_tags(text.substr(0, at), markup::TagKinds::kept)).empty())
            text.erase(at, dash.size());
    }
    // Joined, "<", "/i" and ">" on three lines would make a tag of their own.
    return markup::tags_balanced(text) ? text : markup::repair_tags(text, text);
}

std::string assemble(const markup::CueMarkup& markup, const std::vector<std::string>& texts,
                     std::size_t max_line_length, std::string_view language) {
    std::string body;
    for (std::size_t k = 0; k < markup.segments.size(); ++k) {
        const markup::Segment& s = markup.segments[k];
        const std::string text = k < texts.size() ? texts[k] : "";
        const std::vector<std::string> lines =
            lay_out(s.dash.empty() ? text : one_speaker(text), s.dash, max_line_length, language);
        for (std::size_t j = 0; j < lines.size(); ++j) {
            std::string line = opened(s.outer) + (j == 0 ? s.dash : "") + opened(s.inner) + lines[j] + closed(s.inner) +
                               closed(s.outer);
            if (!body.empty()) body += '\n';
            body += line;
        }
    }
    return without_blank_lines(markup.block + opened(markup.wrappers) + body + closed(markup.wrappers));
}

}  // namespace

std::string break_lines_over_markup(std::string_view text, std::size_t max_line_length, std::string_view language) {
    if (max_line_length == 0 || text.find('<') == std::string_view::npos)
        return break_lines(text, max_line_length, language);
    const Plain plain = take_out(text, find_markup(text));
    const std::string broken = break_lines(plain.text, max_line_length, language);
    const std::vector<std::string> lines = put_tags_back(utf8::split(broken, '\n'), plain.anchors);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out.append(i == 0 ? "" : "\n").append(lines[i]);
    return out;
}

std::string put_speakers_together(const markup::CueMarkup& markup, const std::vector<std::string>& texts,
                                  std::size_t max_line_length, std::string_view language) {
    std::string out;
    for (std::size_t i = 0; i < markup.segments.size() && i < texts.size(); ++i) {
        if (texts[i].empty()) continue;
        const std::string line = markup.segments[i].dash + texts[i];
        out.append(out.empty() ? "" : "\n").append(break_lines(line, max_line_length, language));
    }
    return out;
}

std::string put_together(const markup::CueMarkup& markup, const std::vector<std::string>& texts,
                         std::size_t max_line_length, std::string_view language) {
    std::string cue = assemble(markup, texts, max_line_length, language);
    if (markup::tags_balanced(std::string_view(cue).substr(markup.block.size()))) return cue;
    // Not met so far: the texts' own tags go rather than a tag be written unbalanced.
    std::vector<std::string> plain;
    plain.reserve(texts.size());
    for (const std::string& t : texts) plain.push_back(markup::without_any_tags(t));
    return assemble(markup, plain, max_line_length, language);
}

std::vector<std::string> share_formatted(std::string_view translation, const std::vector<std::size_t>& weights,
                                         std::string_view language) {
    const Plain plain = take_tags_out(translation);
    std::vector<std::string> shares =
        markup::close_at_ends(put_tags_back(share_translation(plain.text, weights, language), plain.anchors));
    // Sharing turns line breaks into spaces: "</" and "i>" on two lines would become "</ i>".
    for (std::string& share : shares)
        if (!markup::tags_balanced(share)) share = markup::repair_tags(share, share);
    return shares;
}

}  // namespace layout
