#include "subtitles/vtt_cue_text.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "markup/markup_like.hpp"
#include "markup/vtt_tags.hpp"
#include "subtitles/lines.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace subtitles::vtt {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD, which WebVTT readers show for NUL

bool is_line_end(char c) { return c == '\n' || c == '\r'; }
using utf8::ascii::is_blank;
using utf8::ascii::is_digit;

using markup::vtt::known_name;
using markup::vtt::Tag;
using markup::vtt::tag_at;
using markup::vtt::wrapping_name;

// The tags of a cue's text, read left to right, each start tag paired with the
// end tag of its name that closes it (a stack per name), in one pass.
class CueTags {
public:
    explicit CueTags(std::string_view text) : text_(text) {
        std::vector<std::pair<std::string_view, std::vector<std::size_t>>> open;  // per name, starts_ indices
        const auto stack_of = [&open](std::string_view name) -> std::vector<std::size_t>& {
            for (auto& [known, stack] : open)
                if (known == name) return stack;
            return open.emplace_back(name, std::vector<std::size_t>{}).second;
        };
        for (std::size_t pos = text.find('<'); pos < text.size(); pos = text.find('<', pos)) {
            const auto tag = tag_at(text, pos);
            if (!tag) {
                ++pos;
                continue;
            }
            if (tag->kind == Tag::Kind::start) {
                stack_of(tag->name).push_back(starts_.size());
                starts_.push_back({pos, std::string_view::npos});
                ++opened_[tag->name];
            } else if (tag->kind == Tag::Kind::end) {
                auto& stack = stack_of(tag->name);
                if (!stack.empty()) {
                    starts_[stack.back()].second = pos;
                    stack.pop_back();
                }
            }
            pos = tag->end;
        }
    }

    // The start tag at `pos` and where its end tag starts (npos when none closes it).
    std::optional<std::pair<Tag, std::size_t>> start_at(std::size_t pos) const {
        const auto found = std::lower_bound(starts_.begin(), starts_.end(), std::pair{pos, std::size_t{0}});
        if (found == starts_.end() || found->first != pos) return std::nullopt;
        return std::pair{*tag_at(text_, pos), found->second};
    }

    // Whether more than one start tag has this name.
    bool opened_again(std::string_view name) const {
        const auto found = opened_.find(name);
        return found != opened_.end() && found->second > 1;
    }

private:
    std::string_view text_;
    std::vector<std::pair<std::size_t, std::size_t>> starts_;      // a start tag's position, its end tag's
    std::map<std::string_view, std::size_t, std::less<>> opened_;  // start tags per name
};

bool all_open_ended(const std::vector<Wrapper>& wrappers) {
    for (const Wrapper& wrapper : wrappers)
        if (!wrapper.close.empty()) return false;
    return true;
}

bool is_timestamp_at(std::string_view text, std::size_t pos) {
    const auto tag = tag_at(text, pos);
    return tag && tag->kind == Tag::Kind::timestamp;
}

// Past the timestamp tags at `pos`.
std::size_t skip_timestamps(std::string_view text, std::size_t pos) {
    while (const auto tag = tag_at(text, pos)) {
        if (tag->kind != Tag::Kind::timestamp) break;
        pos = tag->end;
    }
    return pos;
}

// Nothing but spaces and timestamp tags, which the text sent does not keep either.
bool only_blanks(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (is_blank(text[pos]))
            ++pos;
        else if (is_timestamp_at(text, pos))
            pos = tag_at(text, pos)->end;
        else
            return false;
    }
    return true;
}

// A line of the cue: [start, end) its content, then its line end up to `next`.
struct Line {
    std::size_t start;
    std::size_t end;
    std::size_t next;
    std::vector<Wrapper> wrappers;
    std::size_t inner_start;
    std::size_t inner_end;
};

// Takes the wrappers off [begin, end) of `text` (outermost first): a start tag
// at `begin` whose end tag ends the range (spaces after it allowed), or that
// none closes (WebVTT lets the end tags at the end of a cue out) unless, for the
// whole cue, another tag of the same name opens in it (a voice changes there).
std::vector<Wrapper> take_wrappers(std::string_view text, const CueTags& tags, std::size_t& begin, std::size_t& end,
                                   bool whole_cue) {
    std::vector<Wrapper> wrappers;
    for (;;) {
        // Timestamps before a wrapper go with it: the text sent has none.
        const auto found = tags.start_at(skip_timestamps(text, begin));
        if (!found || !wrapping_name(found->first.name) || found->first.end > end) break;
        const auto& [tag, close] = *found;
        const std::string open(text.substr(begin, tag.end - begin));
        if (close != std::string_view::npos && close < end) {
            const std::size_t close_end = tag_at(text, close)->end;
            if (!only_blanks(text.substr(close_end, end - close_end))) break;
            wrappers.push_back({open, std::string(text.substr(close, end - close))});
            end = close;
        } else if (close == std::string_view::npos && !(whole_cue && tags.opened_again(tag.name))) {
            wrappers.push_back({open, ""});
        } else {
            break;
        }
        begin = tag.end;
    }
    return wrappers;
}

// "Name" of "<v.loud Name>", or nothing for another tag.
std::optional<std::string> voice_of(std::string_view open) {
    if (!open.starts_with("<v") || open.size() < 3 || (open[2] != '.' && open[2] != '>' && !is_blank(open[2])))
        return std::nullopt;
    std::string_view inside = open.substr(2, open.size() - 3);
    const std::size_t space = inside.find_first_of(" \t");
    if (space == std::string_view::npos) return std::string();
    inside.remove_prefix(space);
    while (!inside.empty() && is_blank(inside.front())) inside.remove_prefix(1);
    while (!inside.empty() && is_blank(inside.back())) inside.remove_suffix(1);
    return std::string(inside);
}

// The named references decoded: those WebVTT writers use, and the usual ones of
// punctuation and of Western European letters. Others stay as written.
// clang-format off
constexpr std::array<std::pair<std::string_view, char32_t>, 40> kNamed = {{
    {"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"nbsp", U'\u00A0'}, {"lrm", U'\u200E'}, {"rlm", U'\u200F'},
    {"quot", U'"'}, {"apos", U'\''}, {"hellip", U'\u2026'}, {"mdash", U'\u2014'}, {"ndash", U'\u2013'},
    {"lsquo", U'\u2018'}, {"rsquo", U'\u2019'}, {"ldquo", U'\u201C'}, {"rdquo", U'\u201D'},
    {"laquo", U'\u00AB'}, {"raquo", U'\u00BB'}, {"copy", U'\u00A9'}, {"reg", U'\u00AE'}, {"trade", U'\u2122'},
    {"deg", U'\u00B0'}, {"iexcl", U'\u00A1'}, {"iquest", U'\u00BF'}, {"aacute", U'\u00E1'}, {"agrave", U'\u00E0'},
    {"acirc", U'\u00E2'}, {"ccedil", U'\u00E7'}, {"eacute", U'\u00E9'}, {"egrave", U'\u00E8'}, {"ecirc", U'\u00EA'},
    {"euml", U'\u00EB'}, {"iacute", U'\u00ED'}, {"icirc", U'\u00EE'}, {"iuml", U'\u00EF'}, {"ntilde", U'\u00F1'},
    {"oacute", U'\u00F3'}, {"ocirc", U'\u00F4'}, {"uacute", U'\u00FA'}, {"ugrave", U'\u00F9'}, {"uuml", U'\u00FC'},
}};
// clang-format on

// The references that browsers also read without their semicolon, as HTML's
// older ones (the Latin-1 characters, and &amp &lt &gt &quot in capitals too):
// "&amp" shows "&", "&copy2" shows "©2", "&pound;" "£".
// clang-format off
constexpr std::array<std::pair<std::string_view, char32_t>, 106> kWithoutSemicolon = {{
    {"AElig", 0xC6}, {"AMP", 0x26}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Auml", 0xC4}, {"COPY", 0xA9}, {"Ccedil", 0xC7}, {"ETH", 0xD0}, {"Eacute", 0xC9},
    {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Euml", 0xCB}, {"GT", 0x3E}, {"Iacute", 0xCD}, {"Icirc", 0xCE},
    {"Igrave", 0xCC}, {"Iuml", 0xCF}, {"LT", 0x3C}, {"Ntilde", 0xD1}, {"Oacute", 0xD3}, {"Ocirc", 0xD4},
    {"Ograve", 0xD2}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"QUOT", 0x22}, {"REG", 0xAE},
    {"THORN", 0xDE}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Uuml", 0xDC}, {"Yacute", 0xDD},
    {"aacute", 0xE1}, {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"amp", 0x26},
    {"aring", 0xE5}, {"atilde", 0xE3}, {"auml", 0xE4}, {"brvbar", 0xA6}, {"ccedil", 0xE7}, {"cedil", 0xB8},
    {"cent", 0xA2}, {"copy", 0xA9}, {"curren", 0xA4}, {"deg", 0xB0}, {"divide", 0xF7}, {"eacute", 0xE9},
    {"ecirc", 0xEA}, {"egrave", 0xE8}, {"eth", 0xF0}, {"euml", 0xEB}, {"frac12", 0xBD}, {"frac14", 0xBC},
    {"frac34", 0xBE}, {"gt", 0x3E}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1}, {"igrave", 0xEC},
    {"iquest", 0xBF}, {"iuml", 0xEF}, {"laquo", 0xAB}, {"lt", 0x3C}, {"macr", 0xAF}, {"micro", 0xB5},
    {"middot", 0xB7}, {"nbsp", 0xA0}, {"not", 0xAC}, {"ntilde", 0xF1}, {"oacute", 0xF3}, {"ocirc", 0xF4},
    {"ograve", 0xF2}, {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"ouml", 0xF6},
    {"para", 0xB6}, {"plusmn", 0xB1}, {"pound", 0xA3}, {"quot", 0x22}, {"raquo", 0xBB}, {"reg", 0xAE}, {"sect", 0xA7},
    {"shy", 0xAD}, {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"szlig", 0xDF}, {"thorn", 0xFE}, {"times", 0xD7},
    {"uacute", 0xFA}, {"ucirc", 0xFB}, {"ugrave", 0xF9}, {"uml", 0xA8}, {"uuml", 0xFC}, {"yacute", 0xFD},
    {"yen", 0xA5}, {"yuml", 0xFF},
}};
// clang-format on

// The longest of those that the text at `pos` ("&" there) spells, with the semicolon after it if there is one.
std::optional<std::pair<char32_t, std::size_t>> reference_without_semicolon(std::string_view text, std::size_t pos) {
    std::optional<std::pair<char32_t, std::size_t>> longest;
    for (const auto& [name, c] : kWithoutSemicolon)
        if (text.substr(pos + 1).starts_with(name) && (!longest || longest->second <= name.size()))
            longest = std::pair{c, name.size() + 1};
    if (longest && pos + longest->second < text.size() && text[pos + longest->second] == ';') ++longest->second;
    return longest;
}

// The character of the named reference "&name;" at `pos`, `length` bytes long.
std::optional<std::pair<char32_t, std::size_t>> named_reference(std::string_view text, std::size_t pos,
                                                                std::string_view name, std::size_t length) {
    for (const auto& [known, c] : kNamed)
        if (name == known) return std::pair{c, length};
    for (const auto& [known, c] : kWithoutSemicolon)
        if (name == known) return std::pair{c, length};
    // Another well-formed reference ("&notin;", "&ampere;") is left as written, to show what it shows.
    if (!name.empty() && std::all_of(name.begin(), name.end(), utf8::ascii::is_letter_or_digit)) return std::nullopt;
    return reference_without_semicolon(text, pos);
}

// The character of the numeric reference "&#...;" or "&#x...;" whose name
// (after "&") is `name`, `length` bytes long.
std::optional<std::pair<char32_t, std::size_t>> numeric_reference(std::string_view name, std::size_t length) {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    char32_t c = 0;
    for (const char d : digits) {
        const int value = hex ? utf8::ascii::hex_value(d) : is_digit(d) ? d - '0' : -1;
        if (value < 0) return std::nullopt;
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(value);
        if (c > 0x10FFFF) c = 0x110000;  // stays out of range however many digits follow
    }
    if (c == 0) c = 0xFFFD;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return std::nullopt;
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    return std::pair{c, length};
}

// The character of the reference "&...;" at `pos` and the reference's length.
// Control characters are left as written: decoded, they could end the line.
std::optional<std::pair<char32_t, std::size_t>> reference_at(std::string_view text, std::size_t pos) {
    constexpr std::size_t kLongest = 40;  // "&CounterClockwiseContourIntegral;", "&#x0010FFFF;"...
    const std::size_t semicolon = text.substr(0, pos + kLongest).find(';', pos);
    if (semicolon == std::string_view::npos) return reference_without_semicolon(text, pos);
    const std::string_view name = text.substr(pos + 1, semicolon - pos - 1);
    const std::size_t length = semicolon + 1 - pos;
    return name.starts_with('#') ? numeric_reference(name, length) : named_reference(text, pos, name, length);
}

// A reference at `pos` that the reading left as written ("&euro;", "&#13;"): well
// formed, but not one that reference_at decodes. Written back as it is, it shows
// what it showed; a browser never makes markup or a line end of it.
bool undecoded_reference_at(std::string_view text, std::size_t pos) {
    constexpr std::size_t kLongest = 40;
    std::size_t end = pos + 1;
    const bool numeric = end < text.size() && text[end] == '#';
    if (numeric) ++end;
    const bool hex = numeric && end < text.size() && (text[end] == 'x' || text[end] == 'X');
    if (hex) ++end;
    const std::size_t first = end;
    const auto fits = [&](char c) {
        return numeric ? is_digit(c) || (hex && utf8::ascii::is_hex_digit(c))
                       : utf8::ascii::is_letter(c) || (end > first && is_digit(c));
    };
    while (end < text.size() && end - pos < kLongest && fits(text[end])) ++end;
    return end > first && end < text.size() && text[end] == ';' && !reference_at(text, pos);
}

}  // namespace

namespace {

// A tag of a line, `written`, kept in the text and among the tags, with the closing tag of a known name.
void keep_tag(std::string& out, std::set<std::string, std::less<>>& tags, std::string_view written, const Tag& tag) {
    // Timestamps inside a cue time its words: they cannot follow them into another language.
    if (tag.kind == Tag::Kind::timestamp) return;
    // A NUL is no character of a cue, in a tag's annotation neither: U+FFFD, as elsewhere.
    std::string kept(written);
    for (std::size_t nul = kept.find('\0'); nul != std::string::npos; nul = kept.find('\0', nul))
        kept.replace(nul, 1, kReplacement);
    out += kept;
    tags.insert(kept);
    if (tag.kind == Tag::Kind::start && known_name(tag.name)) tags.insert("</" + std::string(tag.name) + ">");
}

}  // namespace

std::string decode_line(std::string_view line, std::set<std::string, std::less<>>& tags, std::string& shown,
                        std::vector<std::size_t>* letters_lt) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t pos = 0; pos < line.size();) {
        const char c = line[pos];
        if (const auto tag = c == '<' ? tag_at(line, pos) : std::nullopt) {
            keep_tag(out, tags, line.substr(pos, tag->end - pos), *tag);
            pos = tag->end;
            continue;
        }
        const std::size_t before = out.size();
        if (const auto reference = c == '&' ? reference_at(line, pos) : std::nullopt) {
            if (reference->first == U'<' && letters_lt != nullptr) letters_lt->push_back(before);
            utf8::append(out, reference->first);
            pos += reference->second;
        } else if (c == '\0') {
            out += kReplacement;
            ++pos;
        } else {
            if (c == '<' && letters_lt != nullptr) letters_lt->push_back(before);
            out += c;
            ++pos;
        }
        shown.append(out, before);
    }
    return out;
}

namespace {

// The character of `line` at `pos`, other than "<", written for a cue: how many bytes after the first it took.
std::size_t encode_character(std::string& out, std::string_view line, std::size_t pos) {
    const char c = line[pos];
    const std::string_view rest = line.substr(pos);
    if (c == '>') {
        out += "&gt;";  // so that no "-->" ends the cue
    } else if (c == '&') {
        out += undecoded_reference_at(line, pos) ? "&" : "&amp;";
    } else if (c == '\0') {
        out += kReplacement;
    } else if (is_line_end(c)) {
        out += ' ';
    } else if (rest.starts_with("\xC2\xA0")) {
        out += "&nbsp;";
        return 1;
    } else if (rest.starts_with("\xE2\x80\x8E") || rest.starts_with("\xE2\x80\x8F")) {
        out += rest[2] == '\x8E' ? "&lrm;" : "&rlm;";
        return 2;
    } else {
        out += c;
    }
    return 0;
}

}  // namespace

std::string encode_line(std::string_view line, const std::set<std::string, std::less<>>& tags, bool drops_others) {
    std::string out;
    out.reserve(line.size() + line.size() / 8);
    std::size_t next_close = line.find('>');  // found once for all the "<" before it
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '<') {
            if (next_close != std::string_view::npos && next_close < pos) next_close = line.find('>', pos);
            if (next_close != std::string_view::npos && tags.contains(line.substr(pos, next_close + 1 - pos))) {
                out += line.substr(pos, next_close + 1 - pos);
                pos = next_close;
            } else if (const std::size_t length = drops_others ? markup::markup_length(line, pos) : 0) {
                // A tag that the answer added: neither markup nor letters to show.
                pos = markup::after_left_out_tag(out, line, line.substr(pos, length), pos + length) - 1;
            } else {
                out += "&lt;";
            }
        } else {
            pos += encode_character(out, line, pos);
        }
    }
    return out;
}

std::string write_run(const Run& run, std::string_view given_translation, std::string_view line_end) {
    // Controls that turn the text around, which the source did not have, come from the server.
    std::string cleaned;
    std::string_view translation = given_translation;
    if (markup::has_direction_controls(translation) && !markup::has_direction_controls(run.text)) {
        cleaned = markup::without_direction_controls(translation);
        translation = cleaned;
    }
    std::string out;
    std::size_t written = 0;
    for (std::size_t start = 0; start <= translation.size();) {
        std::size_t stop = translation.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) stop = translation.size();
        // An empty line would end the cue: lines that show nothing are left out.
        const std::string_view given = translation.substr(start, stop - start);
        start = stop + 1;
        if (shows_nothing(given)) continue;
        // Where the source wrote no "<" as a letter, a tag of the answer's own is no text of the source's.
        const std::string line = encode_line(given, run.tags, !run.lt_as_text);
        if (written++ > 0) out += line_end;
        if (run.once) {
            if (written == 1)
                for (const Wrapper& wrapper : run.wrappers) out += wrapper.open;
            out += line;
            continue;
        }
        for (const Wrapper& wrapper : run.wrappers) out += wrapper.open;
        out += line;
        for (auto w = run.wrappers.rbegin(); w != run.wrappers.rend(); ++w) out += w->close;
    }
    return out;
}

namespace {

// The lines of a cue's text between `begin` and `end`, each with its own wrappers.
std::vector<Line> lines_of(std::string_view text, const CueTags& tags, std::size_t begin, std::size_t end) {
    std::vector<Line> lines;
    for (std::size_t start = begin; start <= end;) {
        std::size_t line_end = start;
        while (line_end < end && !is_line_end(text[line_end])) ++line_end;
        std::size_t next = line_end;
        if (next < end) next += text.substr(next, 2) == "\r\n" ? 2 : 1;
        Line line{start, line_end, next, {}, start, line_end};
        line.wrappers = take_wrappers(text, tags, line.inner_start, line.inner_end, false);
        lines.push_back(std::move(line));
        if (line_end >= end) break;
        start = next;
    }
    return lines;
}

// A run that `line` begins, added to the cue: spoken by the voice of the line's own tags, else the cue's.
Run& start_run(CueText& cue, const Line& line, bool opens_turn, const std::optional<std::string>& cue_voice) {
    Run fresh;
    fresh.wrappers = line.wrappers;
    fresh.once = opens_turn;
    fresh.original_start = line.start;
    fresh.original_end = line.end;
    fresh.voice = cue_voice.value_or("");
    for (const Wrapper& wrapper : line.wrappers)
        if (auto voice = voice_of(wrapper.open)) fresh.voice = std::move(*voice);
    cue.runs.push_back(std::move(fresh));
    return cue.runs.back();
}

}  // namespace

namespace {

// Once the start tag `start` ("<c.x>") is text, its closing tag ("</c>") is text too,
// unless another start tag of that name is still one of the tags.
void drop_lone_closing_tag(std::string_view start, std::set<std::string, std::less<>>& tags) {
    if (start.starts_with("</")) return;
    const std::size_t end = start.find_first_of(". \t>", 1);
    const std::string_view name = start.substr(1, end - 1);
    for (const std::string& tag : tags) {
        if (tag.size() > name.size() + 1 && tag[0] == '<' && std::string_view(tag).substr(1, name.size()) == name &&
            std::string_view(". \t>").find(tag[name.size() + 1]) != std::string_view::npos)
            return;
    }
    tags.erase("</" + std::string(name) + ">");
}

// A "<" of the text as a letter ("&lt;/c>", or "</c&gt;", beside a real "<c>")
// that spells one of the run's tags would come back from any translation as that
// tag: the text wins, and the tag is written as letters too. `letters`: where
// the text holds such a "<".
void drop_tags_spelled_as_text(Run& run, const std::vector<std::size_t>& letters) {
    for (const std::size_t pos : letters) {
        const std::size_t close = run.text.find('>', pos);
        if (close == std::string::npos || close - pos > markup::kLongestTag) continue;
        const std::string spelled = run.text.substr(pos, close + 1 - pos);
        if (const auto found = run.tags.find(spelled); found != run.tags.end()) {
            run.tags.erase(found);
            drop_lone_closing_tag(spelled, run.tags);
        }
    }
}

}  // namespace

CueText take_apart(std::string_view text, char join) {
    CueText cue;
    std::size_t begin = 0;
    std::size_t end = text.size();
    const CueTags tags(text);
    const std::vector<Wrapper> cue_wrappers = take_wrappers(text, tags, begin, end, true);
    for (const Wrapper& wrapper : cue_wrappers) cue.open += wrapper.open;
    for (auto w = cue_wrappers.rbegin(); w != cue_wrappers.rend(); ++w) cue.close += w->close;

    const std::vector<Line> lines = lines_of(text, tags, begin, end);

    std::optional<std::string> cue_voice;
    for (const Wrapper& wrapper : cue_wrappers)
        if (auto voice = voice_of(wrapper.open)) cue_voice = std::move(voice);

    // Consecutive lines with the same wrappers make a run, sent as one text; the text
    // shown outside the tags tells whether it is worth sending.
    std::vector<std::string> shown;
    std::vector<std::vector<std::size_t>> letters_lt;  // of each run: where its text holds "<" as a letter
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        Run* run = cue.runs.empty() ? nullptr : &cue.runs.back();
        // A line that opens tags it never closes ("<v A>…") starts a turn: the lines
        // after it without tags of their own are part of it.
        const bool opens_turn = !line.wrappers.empty() && all_open_ended(line.wrappers);
        const bool same =
            run != nullptr && !opens_turn && (run->once ? line.wrappers.empty() : line.wrappers == run->wrappers);
        if (same) {
            run->original_end = line.end;
        } else {
            run = &start_run(cue, line, opens_turn, cue_voice);
            shown.emplace_back();
            letters_lt.emplace_back();
        }
        run->line_end = std::string(text.substr(line.end, line.next - line.end));
        std::vector<std::size_t> letters;
        const std::string decoded = decode_line(text.substr(line.inner_start, line.inner_end - line.inner_start),
                                                run->tags, shown.back(), &letters);
        if (shows_nothing(decoded)) continue;  // a line of timestamps or spaces alone
        if (!run->text.empty()) run->text += join;
        for (const std::size_t pos : letters) letters_lt.back().push_back(run->text.size() + pos);
        run->text += decoded;
    }
    for (std::size_t i = 0; i < cue.runs.size(); ++i) {
        Run& run = cue.runs[i];
        if (shows_nothing(shown[i])) run.text.clear();
        drop_tags_spelled_as_text(run, letters_lt[i]);
        run.lt_as_text = run.text.find('<') != std::string::npos &&
                         encode_line(run.text, run.tags).find("&lt;") != std::string::npos;
    }
    return cue;
}

}  // namespace subtitles::vtt
