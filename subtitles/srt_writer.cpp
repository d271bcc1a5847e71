#include "subtitles/srt_writer.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "markup/markup_like.hpp"
#include "subtitles/lines.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {

std::string format_srt(const std::vector<Subtitle>& subtitles) {
    std::size_t size = 0;
    // The 4 is the cue's line feeds: one after the index, one after the timestamp, two after the
    // text.
    for (const auto& cue : subtitles) size += cue.index.size() + cue.timestamp.size() + cue.text.size() + 4;
    std::string out;
    out.reserve(size);
    for (const auto& cue : subtitles) {
        out.append(cue.index).push_back('\n');
        out.append(cue.timestamp).push_back('\n');
        out.append(cue.text).append("\n\n");
    }
    return out;
}

namespace {

// Finds the brace groups of a text, from a "{" to the next "}" (a "{" that no
// "}" closes starts none). The positions are asked in increasing order: each
// search starts where the last one stopped, so that a text of many braces takes
// one walk.
class GroupFinder {
public:
    explicit GroupFinder(std::string_view text) : text_(text) {}

    // The bytes of the group at `pos`, or 0.
    std::size_t length_at(std::size_t pos) {
        if (text_[pos] != '{') return 0;
        if (close_ <= pos) close_ = text_.find('}', pos + 1);
        return close_ == std::string_view::npos ? 0 : close_ + 1 - pos;
    }

private:
    std::string_view text_;
    std::size_t close_ = 0;  // the first "}" after the last "{" asked about
};

constexpr std::string_view kWordJoiner = "\xE2\x81\xA0";

// A bit for each control that turns or moves the text around it (U+202A to
// U+202E, then U+2066 to U+2069); 0 for any other code point.
std::uint16_t direction_control_bit(char32_t c) {
    if (c >= 0x202A && c <= 0x202E) return static_cast<std::uint16_t>(1U << (c - 0x202A));
    if (c >= 0x2066 && c <= 0x2069) return static_cast<std::uint16_t>(1U << (5 + c - 0x2066));
    return 0;
}

constexpr std::uint16_t kPopDirection = 1U << (0x202C - 0x202A);        // PDF: ends an embedding or override
constexpr std::uint16_t kPopIsolate = 1U << (5 + 0x2069 - 0x2066);      // PDI: ends an isolate
constexpr std::uint16_t kIsolates = (1U << 5) | (1U << 6) | (1U << 7);  // LRI, RLI, FSI

// The bit of the code point of `length` bytes at `pos` (all of these controls are three bytes from E2).
std::uint16_t control_at(std::string_view text, std::size_t pos, std::size_t length) {
    if (static_cast<unsigned char>(text[pos]) != 0xE2) return 0;
    return direction_control_bit(utf8::decode_at(text, pos, length));
}

// What a cue text holds that players obey: mpv and ffmpeg turn a SubRip cue
// into ASS, so that its brace groups, its tags ("<font size=...>" becomes a
// block), "\N" and "\h", and its direction controls all change how it shows.
struct Commands {
    std::set<std::string, std::less<>> groups;  // its {...} groups, read left to right without overlap
    std::set<std::string, std::less<>> tags;    // its "<...>" tags (markup::markup_length)
    std::set<std::string, std::less<>> names;   // their names, in lower case: "i", "font"
    std::set<char> escapes;                     // the letters after its backslashes: N, n, h
    std::set<char> lone_braces;                 // "{" and "}" outside its groups
    std::uint16_t controls = 0;                 // its direction controls, a bit each
    bool closes_controls = true;                // no control of its runs past the end of its line

    bool operator==(const Commands&) const = default;
};

// The name of a tag, in lower case ("<FONT color=x>": "font"), and whether it has more than its name.
std::pair<std::string, bool> tag_name(std::string_view tag) {
    std::size_t i = 1;
    while (i < tag.size() && (tag[i] == '/' || tag[i] == ' ')) ++i;
    std::string name;
    for (; i < tag.size() && utf8::ascii::is_letter(tag[i]); ++i) name += utf8::ascii::lower(tag[i]);
    return {name, tag.find_first_not_of(" />", i) != std::string_view::npos};
}

// Whether a control opens what a PDF or a PDI ends, and which; 0 for a pop or another character.
int opening(std::uint16_t control) {
    if (control == 0 || control == kPopDirection || control == kPopIsolate) return 0;
    return (control & kIsolates) != 0 ? 2 : 1;
}

Commands commands_of(std::string_view text) {
    Commands commands;
    int open = 0;  // controls not yet closed on the line
    GroupFinder groups(text);
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t length = groups.length_at(pos)) {
            commands.groups.emplace(text.substr(pos, length));
            pos += length;
            continue;
        }
        if (const std::size_t length = text[pos] == '<' ? markup::markup_length(text, pos) : 0) {
            commands.tags.emplace(text.substr(pos, length));
            commands.names.insert(tag_name(text.substr(pos, length)).first);
            pos += length;
            continue;
        }
        if (text[pos] == '\\' && pos + 1 < text.size()) commands.escapes.insert(text[pos + 1]);
        if (text[pos] == '{' || text[pos] == '}') commands.lone_braces.insert(text[pos]);
        if (text[pos] == '\n') commands.closes_controls = commands.closes_controls && open == 0;
        const std::size_t length = utf8::length_at(text, pos);
        const std::uint16_t control = control_at(text, pos, length);
        commands.controls |= control;
        open += opening(control) != 0 ? 1 : (control != 0 && open > 0 ? -1 : 0);
        pos += length;
    }
    commands.closes_controls = commands.closes_controls && open == 0;
    return commands;
}

// Writes a translation so that it shows as text, keeping only what its source
// cue held itself:
// - a brace group the source lacked, and any brace outside one it had, is written
//   with parentheses (unless the source had such a lone brace too, which must come
//   back as it was read), as the ASS writer writes any brace: players over libass take
//   every "{...}" for an override block and obey the backslash tags in it wherever
//   they stand (even one that a tag turned into a block closes); parentheses are
//   text to all players, and the words inside still show;
// - a tag the source lacked goes (a space kept where it parted words): ffmpeg makes
//   blocks of <font size>, <font face>, <u>, <s>...;
// - "\N", "\n" and "\h" the source lacked get a word joiner after the backslash;
// - a direction control the source lacked goes, and one that it had is closed at the
//   end of its line, so that it turns no more than that line.
class Neutralizer {
public:
    Neutralizer(std::string& out, const Commands& source) : out_(out), source_(source) {}

    void append(std::string_view text) {
        GroupFinder groups(text);
        for (std::size_t pos = 0; pos < text.size();) {
            if (const std::size_t length = groups.length_at(pos);
                length > 0 && source_.groups.contains(text.substr(pos, length))) {
                out_.append(text, pos, length);
                pos += length;
            } else if (const std::size_t tag = text[pos] == '<' ? markup::markup_length(text, pos) : 0) {
                append_tag(text.substr(pos, tag), pos + tag < text.size() ? text[pos + tag] : ' ');
                pos += tag;
            } else {
                pos = append_at(text, pos);
            }
        }
        close_controls();
    }

private:
    // A tag of the source's, or one without attributes of a name it has (a tag shared
    // over cues, or repaired, is written anew), is kept.
    void append_tag(std::string_view tag, char next) {
        const auto [name, attributes] = tag_name(tag);
        if (source_.tags.contains(tag) || (!attributes && source_.names.contains(name))) {
            out_.append(tag);
        } else if (markup::breaks_words(tag) && !out_.empty() && out_.back() != ' ' && next != ' ') {
            out_ += ' ';
        }
    }

    std::size_t append_at(std::string_view text, std::size_t pos) {
        const char c = text[pos];
        const std::size_t length = utf8::length_at(text, pos);
        if ((c == '{' || c == '}') && !source_.lone_braces.contains(c)) {
            out_ += c == '{' ? '(' : ')';
        } else if (c == '\\') {
            out_ += c;
            const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
            if ((next == 'N' || next == 'n' || next == 'h') && !source_.escapes.contains(next)) out_ += kWordJoiner;
        } else if (c == '\n') {
            close_controls();
            out_ += c;
        } else if (const std::uint16_t control = control_at(text, pos, length)) {
            append_control(text.substr(pos, length), control);
        } else {
            out_.append(text, pos, length);
        }
        return pos + length;
    }

    void append_control(std::string_view bytes, std::uint16_t control) {
        if ((control & ~source_.controls) != 0) return;
        if (const int kind = opening(control); kind != 0) {
            ++(kind == 2 ? open_isolates_ : open_embeddings_);
        } else {
            int& open = control == kPopDirection ? open_embeddings_ : open_isolates_;
            open = std::max(0, open - 1);
        }
        out_.append(bytes);
    }

    // A source whose own controls ran on is written as it is; any other's are closed.
    void close_controls() {
        if (!source_.closes_controls) return;
        for (; open_isolates_ > 0; --open_isolates_) out_ += "\xE2\x81\xA9";      // PDI
        for (; open_embeddings_ > 0; --open_embeddings_) out_ += "\xE2\x80\xAC";  // PDF
    }

    std::string& out_;
    const Commands& source_;
    int open_embeddings_ = 0;
    int open_isolates_ = 0;
};

void append_neutral(std::string& out, std::string_view text, const Commands& source) {
    Neutralizer(out, source).append(text);
}

bool holds_nothing(const Commands& commands) {
    return commands.groups.empty() && commands.tags.empty() && commands.names.empty() && commands.escapes.empty() &&
           commands.lone_braces.empty() && commands.controls == 0 && commands.closes_controls;
}

// The commands written as one text, the same for the same commands: most cues of a film hold
// none or the same few ("<i>", "</i>"), and a Commands is large.
std::string key_of(const Commands& commands) {
    std::string key;
    const auto add = [&key](std::string_view item) {
        key.append(std::to_string(item.size())).append(":").append(item);
    };
    for (const auto* set : {&commands.groups, &commands.tags, &commands.names}) {
        for (const std::string& item : *set) add(item);
        key += '|';
    }
    for (const auto* set : {&commands.escapes, &commands.lone_braces}) {
        for (const char c : *set) add(std::string_view(&c, 1));
        key += '|';
    }
    return key.append(std::to_string(commands.controls)).append(commands.closes_controls ? "c" : "o");
}

class SrtFrame : public Frame {
public:
    // `distinct`: the commands that cues read hold, the first none; `of_cue`: each cue's among them.
    SrtFrame(std::vector<Commands> distinct, std::vector<std::uint32_t> of_cue)
        : distinct_(std::move(distinct)), of_cue_(std::move(of_cue)) {}

    void write_to(const std::vector<Subtitle>& cues, const TextSink& sink) const override {
        std::size_t size = 0;
        for (const auto& cue : cues) size += cue.index.size() + cue.timestamp.size() + cue.text.size() + 4;
        std::string out;
        out.reserve(std::min(size + size / 16, kWrittenPiece + kLongestCueText * 4));
        for (std::size_t i = 0; i < cues.size(); ++i) {
            out.append(cues[i].index).push_back('\n');
            out.append(cues[i].timestamp).push_back('\n');
            append_neutral(out, cues[i].text, distinct_[i < of_cue_.size() ? of_cue_[i] : 0]);
            out.append("\n\n");
            give_when_full(out, sink);
        }
        sink(out);
    }
    bool timing_lines_start_cues() const override { return true; }

private:
    std::vector<Commands> distinct_;
    std::vector<std::uint32_t> of_cue_;
};

}  // namespace

std::string neutral_srt_text(std::string_view text, std::string_view source) {
    std::string out;
    out.reserve(text.size());
    append_neutral(out, text, commands_of(source));
    return out;
}

std::shared_ptr<const Frame> srt_frame(const std::vector<Subtitle>& source) {
    std::vector<Commands> distinct(1);
    std::map<std::string, std::uint32_t, std::less<>> seen;
    std::vector<std::uint32_t> of_cue;
    of_cue.reserve(source.size());
    std::uint32_t last = 0;
    for (const Subtitle& cue : source) {
        Commands commands = commands_of(cue.text);
        if (holds_nothing(commands)) {
            of_cue.push_back(0);
            continue;
        }
        if (last != 0 && commands == distinct[last]) {  // as the cue before that held any: often the same tags
            of_cue.push_back(last);
            continue;
        }
        const auto [at, fresh] = seen.try_emplace(key_of(commands), static_cast<std::uint32_t>(distinct.size()));
        if (fresh) distinct.push_back(std::move(commands));
        last = at->second;
        of_cue.push_back(last);
    }
    return std::make_shared<const SrtFrame>(std::move(distinct), std::move(of_cue));
}

}  // namespace subtitles
