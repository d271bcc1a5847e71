#include "subtitles/ass_text.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>

#include "markup/markup_like.hpp"
#include "subtitles/lines.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {

namespace {

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kWordJoiner = "\xE2\x81\xA0";
constexpr std::array<char, 3> kToggleNames = {'i', 'b', 'u'};
constexpr long long kMaxKaraoke = 1'000'000'000;  // centiseconds: a sum of fuzzed tags stays far from overflow

enum class Kind { text, space, hard_space, block, drawing, line_break };

struct Token {
    Kind kind;
    std::string_view bytes;
};

using utf8::ascii::is_digit;
using utf8::ascii::is_letter;

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// One piece of an override block: the comment before its first tag, or a tag
// with what follows it up to the next one.
enum class TagKind { comment, toggle, karaoke, drawing, reset, other };

struct Piece {
    std::string_view bytes;
    TagKind kind = TagKind::other;
    int toggle = -1;  // index in kToggleNames
    bool on = false;  // toggle switched on, drawing mode on
    long long centiseconds = 0;
    bool bare = false;  // a reset to the line's own style (no style named)
};

// \k, \K, \kf or \ko (`name`, after the backslash): a karaoke tag when its time is a number.
void read_karaoke(Piece& piece, std::string_view name) {
    std::size_t digits = 1;
    if (name.size() > 1 && (name[1] == 'f' || name[1] == 'o')) digits = 2;
    const std::string_view value = name.substr(digits);
    if (!value.empty() && value.size() <= 9 && all_digits(value)) {
        piece.kind = TagKind::karaoke;
        piece.centiseconds = std::stoll(std::string(value));
    }
}

// \p and its scale (`name`, after the backslash): drawing mode, on unless the scale is 0.
void read_drawing(Piece& piece, std::string_view name) {
    piece.kind = TagKind::drawing;
    std::size_t pos = 1;
    while (pos < name.size() && name[pos] == ' ') ++pos;
    std::size_t end = pos;
    while (end < name.size() && is_digit(name[end])) ++end;
    piece.on = name.substr(pos, end - pos).find_first_not_of('0') != std::string_view::npos;
}

Piece classify(std::string_view bytes) {
    Piece piece{bytes};
    const std::string_view tag = trim_end(bytes);
    const std::string_view name = tag.substr(1);
    if (name.size() == 2 && (name[1] == '0' || name[1] == '1')) {
        const auto* found = std::find(kToggleNames.begin(), kToggleNames.end(), name[0]);
        if (found != kToggleNames.end()) {
            piece.kind = TagKind::toggle;
            piece.toggle = static_cast<int>(found - kToggleNames.begin());
            piece.on = name[1] == '1';
            return piece;
        }
    }
    if (!name.empty() && (name[0] == 'k' || name[0] == 'K')) {
        read_karaoke(piece, name);
        return piece;
    }
    if (!name.empty() && name[0] == 'p' && (name.size() == 1 || !is_letter(name[1]))) {
        read_drawing(piece, name);
        return piece;
    }
    if (!name.empty() && name[0] == 'r') {
        piece.kind = TagKind::reset;
        piece.bare = name.size() == 1;
    }
    return piece;
}

// The pieces of a block's inside; a tag runs to the next backslash outside parentheses.
std::vector<Piece> pieces_of(std::string_view inside) {
    std::vector<Piece> pieces;
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t pos = 0; pos <= inside.size(); ++pos) {
        const bool end = pos == inside.size();
        if (!end && inside[pos] == '(') ++depth;
        if (!end && inside[pos] == ')' && depth > 0) --depth;
        if (!end && (inside[pos] != '\\' || depth > 0)) continue;
        if (pos > start) {
            const std::string_view bytes = inside.substr(start, pos - start);
            pieces.push_back(bytes[0] == '\\' ? classify(bytes) : Piece{bytes, TagKind::comment});
        }
        start = pos;
    }
    return pieces;
}

std::string_view inside_of(std::string_view block) { return block.substr(1, block.size() - 2); }

// Drawing mode after a block, from the mode before it.
bool drawing_after(std::string_view block, bool drawing) {
    for (const Piece& piece : pieces_of(inside_of(block)))
        if (piece.kind == TagKind::drawing) drawing = piece.on;
    return drawing;
}

// The length of a joiner, variation selector or tag character at `pos`, or 0:
// it belongs to the character before it (an emoji's style, a flag), never to
// the spaces around.
std::size_t attaching_length(std::string_view field, std::size_t pos) {
    const std::size_t length = utf8::sequence_length(field, pos);
    if (length == 0) return 0;
    const char32_t c = utf8::decode_at(field, pos, length);
    const bool attaches = c == 0x200C || c == 0x200D || c == 0x34F || (c >= 0x180B && c <= 0x180F && c != 0x180E) ||
                          (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF);
    return attaches ? length : 0;
}

// The `length` bytes of `field` at `pos` as a token: text, spaces and drawings right after a token of
// their kind lengthen it.
void add_token(std::vector<Token>& tokens, std::string_view field, Kind kind, std::size_t pos, std::size_t length) {
    const bool joins = kind == Kind::text || kind == Kind::space || kind == Kind::drawing;
    if (joins && !tokens.empty() && tokens.back().kind == kind &&
        tokens.back().bytes.data() + tokens.back().bytes.size() == field.data() + pos)
        tokens.back().bytes = std::string_view(tokens.back().bytes.data(), tokens.back().bytes.size() + length);
    else
        tokens.push_back({kind, field.substr(pos, length)});
}

// The kind of the two-byte escape that `c` and `next` make: \N or \n, \h, or a brace shown as it is.
std::optional<Kind> escape_kind(char c, char next) {
    if (c != '\\') return std::nullopt;
    if (next == 'N' || next == 'n') return Kind::line_break;
    if (next == 'h') return Kind::hard_space;
    if (next == '{' || next == '}') return Kind::text;
    return std::nullopt;
}

std::vector<Token> tokenize(std::string_view field) {
    std::vector<Token> tokens;
    const auto add = [&](Kind kind, std::size_t pos, std::size_t length) {
        add_token(tokens, field, kind, pos, length);
    };
    bool drawing = false;
    for (std::size_t pos = 0; pos < field.size();) {
        const char c = field[pos];
        const char next = pos + 1 < field.size() ? field[pos + 1] : '\0';
        // An unclosed brace opens no block: renderers show it.
        if (const std::size_t close = c == '{' ? field.find('}', pos + 1) : std::string_view::npos;
            close != std::string_view::npos) {
            add(Kind::block, pos, close + 1 - pos);
            drawing = drawing_after(field.substr(pos, close + 1 - pos), drawing);
            pos = close + 1;
        } else if (drawing) {
            add(Kind::drawing, pos++, 1);
        } else if (const std::optional<Kind> escape = escape_kind(c, next)) {
            add(*escape, pos, 2);
            pos += 2;
        } else if (c == ' ' || c == '\t') {
            add(Kind::space, pos++, 1);
        } else if (field.substr(pos, 2) == kNoBreakSpace) {
            add(Kind::space, pos, 2);
            pos += 2;
        } else if (const std::size_t attached =
                       static_cast<unsigned char>(c) >= 0x80 && !tokens.empty() && tokens.back().kind == Kind::text
                           ? attaching_length(field, pos)
                           : 0) {
            add(Kind::text, pos, attached);  // the tokens cover the field in order: the last one ends here
            pos += attached;
        } else if (const std::size_t shown = static_cast<unsigned char>(c) >= 0x80 ? skip_invisible(field, pos) : pos;
                   shown > pos) {
            add(Kind::space, pos, shown - pos);  // other spaces and invisible characters, which stay at the ends
            pos = shown;
        } else {
            add(Kind::text, pos++, 1);
        }
    }
    return tokens;
}

std::string tag(int toggle, bool on) { return std::string(on ? "<" : "</") + kToggleNames[toggle] + ">"; }

// What a line's processing gathers for the whole field.
struct FieldState {
    std::array<std::string, 3> on;  // the toggles as first written
    std::array<std::string, 3> off;
    std::optional<std::string> karaoke_name;
    long long karaoke = 0;

    void note_toggle(const Piece& piece) {
        std::string& written = piece.on ? on[piece.toggle] : off[piece.toggle];
        if (written.empty()) written = "{" + std::string(trim_end(piece.bytes)) + "}";
    }
    void note_karaoke(const Piece& piece) {
        if (!karaoke_name)
            karaoke_name = std::string(piece.bytes.substr(1, piece.bytes.find_first_of("0123456789") - 1));
        karaoke = std::min(kMaxKaraoke, karaoke + piece.centiseconds);
    }
};

// A block written again with the pieces kept; nothing when pieces were taken out of it and none is left.
void append_block(std::string& out, const std::vector<Piece>& kept, bool taken) {
    if (kept.empty() && taken) return;
    out += '{';
    for (const Piece& piece : kept) out += piece.bytes;
    out += '}';
}

// Where the last reset of a trail is: the bytes of the trail up to the end of its
// block, and the tags that the toggles after it made.
struct LastReset {
    std::size_t frame_end = 0;
    std::size_t tags_start = 0;
    bool found = false;
};

// What frame_part writes the blocks of a lead or trail with (see there).
struct Framing {
    const std::array<bool, 3>& used;
    std::array<bool, 3>& open;
    bool closes_on_reset;
    std::string& tags;
    FieldState& state;
    LastReset* last_reset;

    // A karaoke tag, or a toggle of a kind sent, noted and taken out of its block (true).
    bool take_out(const Piece& piece) {
        if (piece.kind == TagKind::karaoke) {
            state.note_karaoke(piece);
            return true;
        }
        if (piece.kind != TagKind::toggle || !used[piece.toggle]) return false;
        state.note_toggle(piece);
        if (open[piece.toggle] != piece.on) tags += tag(piece.toggle, piece.on);  // none that changes nothing
        open[piece.toggle] = piece.on;
        return true;
    }

    // A piece kept in its block: the toggles it switches followed, and the sent ones a reset ends closed.
    void follow(const Piece& piece) {
        if (piece.kind == TagKind::toggle) open[piece.toggle] = piece.on;
        if (piece.kind == TagKind::reset && closes_on_reset)
            for (int t = 0; t < 3; ++t)
                if (used[t] && open[t]) tags += tag(t, false), open[t] = false;
    }

    void write_block(std::string& out, std::string_view block) {
        std::vector<Piece> kept;
        bool taken = false;
        bool resets = false;
        for (const Piece& piece : pieces_of(inside_of(block))) {
            if (take_out(piece)) {
                taken = true;
                continue;
            }
            follow(piece);
            if (piece.kind == TagKind::reset && last_reset != nullptr)
                resets = true, last_reset->tags_start = tags.size();
            kept.push_back(piece);
        }
        append_block(out, kept, taken);
        if (resets) last_reset->frame_end = out.size(), last_reset->found = true;
    }
};

// The lead or trail of a line written for a translation: karaoke tags out, and
// the toggles of the kinds sent in the line's text taken out into `tags`.
std::string frame_part(const std::vector<Token>& tokens, const std::array<bool, 3>& used, std::array<bool, 3>& open,
                       bool closes_on_reset, std::string& tags, FieldState& state, LastReset* last_reset = nullptr) {
    Framing framing{used, open, closes_on_reset, tags, state, last_reset};
    std::string out;
    for (const Token& token : tokens) {
        if (token.kind == Kind::block)
            framing.write_block(out, token.bytes);
        else
            out += token.bytes;
    }
    return out;
}

// Follows the toggles switched on and off by the blocks, and, when `resets`, the resets that switch them all off.
void follow_blocks(const std::vector<Token>& tokens, bool resets, std::array<bool, 3>& open) {
    for (const Token& token : tokens)
        if (token.kind == Kind::block)
            for (const Piece& piece : pieces_of(inside_of(token.bytes))) {
                if (piece.kind == TagKind::toggle) open[piece.toggle] = piece.on;
                if (piece.kind == TagKind::reset && resets) open = {};
            }
}

// What a line sends between its first and last visible text, and the blocks it moves to its ends.
struct Middle {
    std::string text;
    std::string moved_lead;
    std::string moved_trail;
};

// A piece of a block inside a line's middle, as take_middle sends it: a toggle of a kind the text may
// carry goes into `text` as a tag, and a reset ends there the tags still open. Whether the piece is taken
// out of its block (karaoke tags are too).
bool send_piece(const Piece& piece, std::string& text, const std::array<bool, 3>& sendable, std::array<bool, 3>& open,
                std::array<bool, 3>& used) {
    if (piece.kind == TagKind::karaoke) return true;
    if (piece.kind == TagKind::toggle && sendable[piece.toggle]) {
        text += tag(piece.toggle, piece.on);
        used[piece.toggle] = true;
        open[piece.toggle] = piece.on;
        return true;
    }
    if (piece.kind == TagKind::reset)
        for (int t = 0; t < 3; ++t)
            if (open[t] && sendable[t]) text += tag(t, false), used[t] = true, open[t] = false;
    return false;
}

// `open`: the toggles switched on before the middle, and after it once done;
// `used`: the kinds of toggles that the text carries as tags; `sendable`: those it may carry.
Middle take_middle(const std::vector<Token>& middle, const std::array<bool, 3>& sendable, std::array<bool, 3>& open,
                   std::array<bool, 3>& used) {
    Middle out;
    for (const Token& token : middle) {
        if (token.kind == Kind::hard_space) {
            out.text += kNoBreakSpace;
        } else if (token.kind == Kind::drawing) {
            out.moved_lead += token.bytes;
        } else if (token.kind != Kind::block) {
            out.text += token.bytes;
        } else {
            std::vector<Piece> kept;
            bool taken = false;
            bool only_resets = true;
            for (const Piece& piece : pieces_of(inside_of(token.bytes))) {
                if (send_piece(piece, out.text, sendable, open, used)) {
                    taken = true;
                    continue;
                }
                only_resets = only_resets && piece.kind == TagKind::reset && piece.bare;
                kept.push_back(piece);
            }
            std::string block;
            append_block(block, kept, taken);
            if (!only_resets || kept.empty())
                out.moved_lead += block;  // in order: a drawing keeps its {\p1} and {\p0} around it
            else if (out.moved_trail.find(block) == std::string::npos)
                out.moved_trail += block;  // each reset once: a second one does nothing more
        }
    }
    return out;
}

// The tags of the toggles sent as tags that lines without text, before the first with text, left on:
// that text begins with them.
std::string still_on(const std::array<bool, 3>& on, const std::array<bool, 3>& used) {
    std::string tags;
    for (int t = 0; t < 3; ++t)
        if (used[t] && on[t]) tags += tag(t, true);
    return tags;
}

bool visible(const Token& token) { return token.kind == Kind::text && !shows_nothing(token.bytes); }

// A line of the text: its blocks and spaces at either end, what its middle
// sends, and the toggles on before it and after its middle.
struct LineParts {
    std::string separator;
    std::vector<Token> lead, middle, trail;
    Middle sent;
    std::array<bool, 3> before;
    std::array<bool, 3> open;
};

// A text that holds <i> itself cannot carry \i as tags: its own would come back as blocks. The
// blocks and drawings between its letters are not sent: "<{}i>" is sent as "<i>".
std::array<bool, 3> sendable_toggles(const std::vector<Token>& tokens) {
    std::string letters;
    for (const Token& token : tokens)
        if (token.kind == Kind::text)
            letters += token.bytes;
        else if (token.kind != Kind::block && token.kind != Kind::drawing)
            letters += '\n';
    std::array<bool, 3> sendable = {true, true, true};
    for (int t = 0; t < 3; ++t)
        if (letters.find(tag(t, true)) != std::string::npos || letters.find(tag(t, false)) != std::string::npos)
            sendable[t] = false;
    return sendable;
}

// What each line's middle sends, and in `used` which toggles any of them carries
// as tags: those of every line's lead and trail then go as tags too, so that the
// lines of a translation can be given their blocks back in any number.
std::vector<LineParts> split_lines(const std::vector<Token>& tokens, std::array<bool, 3>& used) {
    const std::array<bool, 3> sendable = sendable_toggles(tokens);
    std::vector<LineParts> parts;
    std::array<bool, 3> carried{};
    std::string separator;
    for (std::size_t start = 0; start <= tokens.size();) {
        std::size_t end = start;
        while (end < tokens.size() && tokens[end].kind != Kind::line_break) ++end;
        const auto line_start = tokens.begin() + static_cast<std::ptrdiff_t>(start);
        const auto line_end = tokens.begin() + static_cast<std::ptrdiff_t>(end);
        const auto first = std::find_if(line_start, line_end, visible);
        const auto last = std::max(
            first,
            std::find_if(std::make_reverse_iterator(line_end), std::make_reverse_iterator(line_start), visible).base());
        LineParts line{separator, {line_start, first}, {first, last}, {last, line_end}, {}, carried, carried};
        // A reset at the start of a line with text is not followed: the blocks moved there from inside
        // the line hold resets that ended their styles where they were, in the text sent. A line without
        // text holds its own blocks only: its reset ends the styles for the lines after it.
        follow_blocks(line.lead, line.middle.empty(), line.open);
        line.sent = take_middle(line.middle, sendable, line.open, used);
        carried = line.sent.moved_trail.empty() ? line.open : std::array<bool, 3>{};
        follow_blocks(line.trail, true, carried);  // a toggle stays on over the next \N
        parts.push_back(std::move(line));
        if (end == tokens.size()) break;
        separator = std::string(tokens[end].bytes);
        start = end + 1;
    }
    return parts;
}

// The trail of a line written for a translation, after the resets moved there from inside the line.
struct Trail {
    std::string bytes;
    std::string reopened;       // the tags that end the text for the toggles switched on after the last reset
    std::size_t reset_end = 0;  // the bytes of the trail up to that reset
};

Trail trail_of(LineParts& line, const std::array<bool, 3>& used, std::string& suffix, FieldState& state) {
    if (!line.sent.moved_trail.empty())  // the resets moved there end what is still on
        for (int t = 0; t < 3; ++t)
            if (used[t] && line.open[t]) suffix += tag(t, false), line.open[t] = false;
    const std::size_t closed = suffix.size();
    LastReset reset;
    Trail out{frame_part(line.trail, used, line.open, true, suffix, state, &reset), {}, 0};
    const std::string_view moved = line.sent.moved_trail;
    const std::size_t inserted = out.bytes.starts_with(moved) ? 0 : moved.size();
    out.bytes.insert(0, moved.substr(0, inserted));
    if (reset.found || !moved.empty()) {  // what the trail switches on after its reset, or after the moved ones
        out.reset_end = reset.found ? inserted + reset.frame_end : moved.size();
        out.reopened = suffix.substr(reset.found ? reset.tags_start : closed);
    }
    return out;
}

// The karaoke tags and toggles of a line's middle, noted for the whole field (the middle sends its text).
void note_middle(const std::vector<Token>& middle, FieldState& state) {
    for (const Token& token : middle)
        if (token.kind == Kind::block)
            for (const Piece& piece : pieces_of(inside_of(token.bytes))) {
                if (piece.kind == TagKind::karaoke) state.note_karaoke(piece);
                if (piece.kind == TagKind::toggle) state.note_toggle(piece);
            }
}

// The block that switches toggle `t` on or off: as the field first wrote it, else the plain one.
std::string toggle_block(const std::string& first_written, int t, bool on) {
    if (!first_written.empty()) return first_written;
    return std::string("{\\") + kToggleNames[t] + (on ? "1}" : "0}");
}

// The character of `text` at `i` written so that nothing in it makes ASS syntax (see AssText::write):
// how many bytes it took.
std::size_t write_character(std::string& out, std::string_view text, std::size_t i, bool escapes_braces) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\\' && escapes_braces && (next == '{' || next == '}')) {
        out += c;  // the file shows its braces escaped, as libass reads them: so may the translation
        out += next;
        return 2;
    }
    if (c == '{' || c == '}') {
        out += c == '{' ? '(' : ')';
    } else if (c == '\r') {
        out += ' ';
    } else if (c == '\\') {
        // Never \N, \n, \h, nor a backslash against a block, which would make \{.
        out += c;
        if (next == 'N' || next == 'n' || next == 'h' || next == '<' || next == '\0') out += kWordJoiner;
    } else if (text.substr(i, 2) == kNoBreakSpace) {
        out += "\\h";
        return 2;
    } else {
        out += c;
    }
    return 1;
}

// How many of the `size` bytes of tags that a line without text makes come before its last reset, and the
// bytes of its blocks up to that reset: all of them and none when it has none.
std::pair<std::size_t, std::size_t> tags_around(const LastReset& reset, std::size_t size) {
    if (!reset.found) return {size, 0};
    return {reset.tags_start, reset.frame_end};
}

}  // namespace

AssText::AssText(std::string_view field, bool line_breaks) {
    std::array<bool, 3> used{};
    const std::vector<Token> tokens = tokenize(field);
    tags_are_text_ = std::any_of(tokens.begin(), tokens.end(), [](const Token& token) {
        return token.kind == Kind::text && token.bytes.find('<') != std::string_view::npos;
    });
    std::vector<LineParts> parts = split_lines(tokens, used);
    FieldState state;
    std::optional<std::size_t> last_text;  // the last line with text so far
    std::array<bool, 3> open_at_end{};
    for (LineParts& line : parts) {
        std::string prefix;
        std::string suffix;
        const std::array<bool, 3> on_before = line.before;  // as lines before left the toggles
        Line out;
        out.separator = line.separator;
        LastReset reset;
        out.lead =
            frame_part(line.lead, used, line.before, line.middle.empty(), prefix, state, &reset) + line.sent.moved_lead;
        note_middle(line.middle, state);
        Trail trail = trail_of(line, used, suffix, state);
        out.trail = std::move(trail.bytes);
        out.reopened = std::move(trail.reopened);
        out.reset_end = trail.reset_end;
        // A line without text is all lead, but the last one all trail: a drawing may run to its end.
        // The toggles it switches, the text before ends with.
        if (line.middle.empty() && last_text) {
            lines_[*last_text].text += prefix, open_at_end = line.before;
            out.tags = prefix;
            std::tie(out.tags_before, out.tags_reset_end) = tags_around(reset, prefix.size());
        }
        if (line.middle.empty() && &line != &parts.back())
            out.lead += out.trail, out.trail.clear();
        else if (line.middle.empty())
            out.trail.insert(0, out.lead), out.lead.clear();
        else {
            out.text = last_text ? std::string() : still_on(on_before, used);
            out.text.append(prefix).append(line.sent.text).append(suffix);
            last_text = lines_.size(), open_at_end = line.open;
        }
        lines_.push_back(std::move(out));
    }
    // A tag still open at the end of the text is closed there, where its block would end it anyway:
    // written back, the block would be at the end of the text, and read again, so closed.
    for (int t = 0; t < 3 && last_text; ++t)
        if (used[t] && open_at_end[t]) lines_[*last_text].text += tag(t, false);
    join_unit(line_breaks);
    escapes_braces_ = unit_.find("\\{") != std::string::npos || unit_.find("\\}") != std::string::npos;
    if (state.karaoke_name) karaoke_ = "{\\" + *state.karaoke_name + std::to_string(state.karaoke) + "}";
    if (std::none_of(used.begin(), used.end(), [](bool sent) { return sent; })) return;
    toggles_.resize(3);
    for (int t = 0; t < 3; ++t) {
        toggles_[t].sent = used[t];
        toggles_[t].on = toggle_block(state.on[t], t, true);
        toggles_[t].off = toggle_block(state.off[t], t, false);
    }
}

void AssText::join_unit(bool line_breaks) {
    for (Line& line : lines_) {
        line.shows = !line.text.empty();
        if (line.shows) {
            if (!unit_.empty()) unit_ += line_breaks ? "\n" : " ";
            unit_ += line.text;
        }
        std::string().swap(line.text);
    }
}

void AssText::write_line(std::string& out, std::string_view text) const {
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t toggle = write_toggle(out, text.substr(i))) {
            i += toggle;
        } else if (const std::size_t length = text[i] == '<' && !tags_are_text_ ? markup::markup_length(text, i) : 0) {
            // A tag of the answer's own, which ASS would show as letters.
            i = markup::after_left_out_tag(out, text, text.substr(i, length), i + length);
        } else {
            i += write_character(out, text, i, escapes_braces_);
        }
    }
}

std::size_t AssText::write_toggle(std::string& out, std::string_view text) const {
    for (int t = 0; t < 3 && !toggles_.empty(); ++t)
        for (const bool on : {true, false}) {
            const std::string written = tag(t, on);
            if (!toggles_[t].sent || !text.starts_with(written)) continue;
            out += on ? toggles_[t].on : toggles_[t].off;
            return written.size();
        }
    return 0;
}

void AssText::write_by_lines(std::string& out, const std::vector<std::string_view>& texts) const {
    std::size_t next = 0;
    bool tags_back = false;  // the tags of the lines without text after the last text go back to them
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        out += line.separator;
        if (!line.shows) {
            const std::string frame = line.lead + line.trail;
            if (!tags_back || line.tags.empty()) {
                out += frame;
                continue;
            }
            write_line(out, std::string_view(line.tags).substr(0, line.tags_before));
            out += std::string_view(frame).substr(0, line.tags_reset_end);
            write_line(out, std::string_view(line.tags).substr(line.tags_before));
            out += std::string_view(frame).substr(line.tags_reset_end);
            continue;
        }
        out += line.lead;
        std::string_view text = texts[next++];
        std::string carried;  // what the lines without text after it switch, which the text ends with
        for (std::size_t j = i + 1; j < lines_.size() && !lines_[j].shows; ++j) carried += lines_[j].tags;
        tags_back = !carried.empty() && text.ends_with(carried);
        if (tags_back) text.remove_suffix(carried.size());
        write_text_line(out, line, text);
    }
}

void AssText::write_text_line(std::string& out, const Line& line, std::string_view text) const {
    if (line.reopened.empty() || !text.ends_with(line.reopened)) {
        write_line(out, text);
        out += line.trail;
        return;
    }
    text.remove_suffix(line.reopened.size());
    write_line(out, text);
    out += std::string_view(line.trail).substr(0, line.reset_end);
    write_line(out, line.reopened);
    out += std::string_view(line.trail).substr(line.reset_end);
}

std::string AssText::write(std::string_view given_translation) const {
    // Controls that turn the text around, which the source did not have, come from the server.
    std::string cleaned;
    std::string_view translation = given_translation;
    if (markup::has_direction_controls(translation) && !markup::has_direction_controls(unit_)) {
        cleaned = markup::without_direction_controls(translation);
        translation = cleaned;
    }
    std::vector<std::string_view> texts = utf8::split(translation, '\n');
    std::erase_if(texts, [](std::string_view text) { return text.empty(); });
    const auto with_text = static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(), [](const Line& line) { return line.shows; }));
    std::string out = karaoke_;
    if (!texts.empty() && texts.size() == with_text) {  // each line keeps its blocks
        write_by_lines(out, texts);
        return out;
    }
    // The lines' blocks cannot follow the translation's lines: all of them at the start and end.
    std::vector<std::string_view> leads;
    std::vector<std::string_view> trails;
    for (const Line& line : lines_) {
        if (std::find(leads.begin(), leads.end(), line.lead) == leads.end()) leads.push_back(line.lead);
        if (std::find(trails.begin(), trails.end(), line.trail) == trails.end()) trails.push_back(line.trail);
    }
    for (const std::string_view lead : leads) out += lead;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += "\\N";
        write_line(out, texts[i]);
    }
    for (const std::string_view trail : trails) out += trail;
    return out;
}

}  // namespace subtitles
