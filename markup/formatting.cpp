#include "markup/formatting.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "markup/markup_like.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace markup {

namespace {

// Deeper nesting is not formatting but noise: tags deeper than this are dropped,
// and no more wrappers than this are taken off.
constexpr std::size_t kDeepest = 8;

using utf8::ascii::is_blank;
using utf8::ascii::is_letter;
using utf8::ascii::lower;
using utf8::ascii::trim_blanks;

// Whether the tags named `name` in the text pair up: never more closed than opened, none left open.
bool pairs_up(std::string_view text, std::string_view name) {
    int depth = 0;
    for (const FoundTag& f : find_tags(text)) {
        if (f.tag.name != name) continue;
        depth += f.tag.closing ? -1 : 1;
        if (depth < 0) return false;
    }
    return depth == 0;
}

std::size_t spaces_from(std::string_view s, std::size_t pos, std::string_view spaces) {
    while (pos < s.size() && spaces.find(s[pos]) != std::string_view::npos) ++pos;
    return pos;
}

std::size_t spaces_back_to(std::string_view s, std::size_t pos, std::size_t floor, std::string_view spaces) {
    while (pos > floor && spaces.find(s[pos - 1]) != std::string_view::npos) --pos;
    return pos;
}

// The closing tags at the end of the text, with only `spaces` between them, from the last back.
std::vector<FoundTag> closing_run(std::string_view text, std::string_view spaces) {
    const std::vector<FoundTag> tags = find_tags(text);
    std::vector<FoundTag> run;
    std::size_t end = spaces_back_to(text, text.size(), 0, spaces);
    for (auto it = tags.rbegin(); it != tags.rend() && it->tag.closing && it->pos + it->tag.length == end; ++it) {
        run.push_back(*it);
        end = spaces_back_to(text, it->pos, 0, spaces);
    }
    return run;
}

// Takes one wrapper off `text` if it has one: an opening tag at its start and
// a closing tag of the same name among those at its end that pairs with it.
std::optional<Wrapper> peel_one(std::string& text, std::string_view spaces) {
    const std::size_t start = spaces_from(text, 0, spaces);
    const auto open = tag_at(text, start);
    if (!open || open->closing) return std::nullopt;
    const std::size_t open_end = spaces_from(text, start + open->length, spaces);
    for (const FoundTag& close : closing_run(text, spaces)) {
        if (close.tag.name != open->name) continue;
        const std::size_t tag_end = close.pos + close.tag.length;
        if (close.pos < open_end) return std::nullopt;
        const std::size_t before = spaces_back_to(text, close.pos, open_end, spaces);
        const std::size_t after = spaces_from(text, tag_end, spaces);
        std::string middle = text.substr(open_end, before - open_end) + text.substr(after);
        if (!pairs_up(middle, open->name)) return std::nullopt;
        Wrapper w{
            text.substr(0, start) + open->written + text.substr(start + open->length, open_end - start - open->length),
            text.substr(before, close.pos - before) + close.tag.written + text.substr(tag_end, after - tag_end)};
        text = std::move(middle);
        return w;
    }
    return std::nullopt;
}

std::vector<Wrapper> peel(std::string& text, std::string_view spaces) {
    std::vector<Wrapper> wrappers;
    while (wrappers.size() < kDeepest)
        if (auto w = peel_one(text, spaces))
            wrappers.push_back(std::move(*w));
        else
            break;
    return wrappers;
}

struct Line {
    std::vector<Wrapper> wrappers;  // outer, then inner
    std::size_t outer = 0;          // how many of them are outside the dash
    std::string dash;
    std::string text;
};

Line take_line_apart(std::string_view source) {
    Line line;
    line.text = std::string(source);
    line.wrappers = peel(line.text, " \t");
    line.outer = line.wrappers.size();
    line.dash = speaker_dash(line.text);
    if (line.dash.empty()) return line;
    line.text.erase(0, line.dash.size());
    for (Wrapper& w : peel(line.text, " \t")) line.wrappers.push_back(std::move(w));
    return line;
}

bool same_wrappers(const std::vector<Wrapper>& a, const std::vector<Wrapper>& b, bool ignoring_spaces) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const Wrapper& x, const Wrapper& y) {
        if (!ignoring_spaces) return x.open == y.open && x.close == y.close;
        return trim_blanks(x.open) == trim_blanks(y.open) && trim_blanks(x.close) == trim_blanks(y.close);
    });
}

std::vector<Wrapper> joined(const std::vector<Wrapper>& a, const std::vector<Wrapper>& b) {
    std::vector<Wrapper> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

std::vector<Segment> segments_of(std::string_view body) {
    std::vector<Segment> segments;
    for (const std::string_view piece : utf8::split(body, '\n')) {
        Line line = take_line_apart(piece);
        if (!segments.empty() && line.dash.empty() &&
            same_wrappers(line.wrappers, joined(segments.back().outer, segments.back().inner), false)) {
            segments.back().text.append(" ").append(line.text);
        } else {
            Segment s;
            s.outer.assign(line.wrappers.begin(), line.wrappers.begin() + static_cast<std::ptrdiff_t>(line.outer));
            s.inner.assign(line.wrappers.begin() + static_cast<std::ptrdiff_t>(line.outer), line.wrappers.end());
            s.dash = std::move(line.dash);
            s.text = std::move(line.text);
            segments.push_back(std::move(s));
        }
    }
    return segments;
}

// The {\...} blocks at the start, and the spaces and line breaks after them.
std::size_t leading_blocks(std::string_view text) {
    std::size_t end = 0;
    while (text.substr(end).starts_with("{\\")) {
        const std::size_t close = text.find_first_of("}\n{", end + 1);
        if (close == std::string_view::npos || text[close] != '}') break;
        end = close + 1;
    }
    return end == 0 ? 0 : spaces_from(text, end, " \t\n");
}

std::vector<std::string> split_lines(std::string_view text) {
    const std::vector<std::string_view> pieces = utf8::split(text, '\n');
    return {pieces.begin(), pieces.end()};
}

struct Pairing {
    std::vector<FoundTag> tags;
    std::vector<bool> kept;
    std::vector<std::size_t> partner;
};

// Pairs each closing tag with the nearest open one of its name; those opened
// since, those opened deeper than kDeepest, and tags without a partner, are dropped.
Pairing pair_tags(std::string_view text) {
    Pairing p{find_tags(text), {}, {}};
    p.kept.assign(p.tags.size(), false);
    p.partner.assign(p.tags.size(), 0);
    std::vector<std::size_t> stack;
    std::map<std::string, std::size_t> open_count;  // in the stack, by name
    for (std::size_t i = 0; i < p.tags.size(); ++i) {
        const std::string& name = p.tags[i].tag.name;
        if (!p.tags[i].tag.closing) {
            if (stack.size() < kDeepest) {
                stack.push_back(i);
                ++open_count[name];
            }
            continue;
        }
        if (open_count[name] == 0) continue;
        while (p.tags[stack.back()].tag.name != name) {
            --open_count[p.tags[stack.back()].tag.name];
            stack.pop_back();
        }
        const std::size_t open = stack.back();
        stack.pop_back();
        --open_count[name];
        p.kept[open] = p.kept[i] = true;
        p.partner[open] = i;
        p.partner[i] = open;
    }
    return p;
}

// Drops the kept pairs that hold nothing but white space and other tags.
void drop_empty_pairs(std::string_view text, Pairing& p) {
    std::vector<std::size_t> visible_before(p.tags.size());  // visible code points before each tag
    std::size_t visible = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < p.tags.size(); ++i) {
        utf8::for_each_code_point(text.substr(from, p.tags[i].pos - from),
                                  [&](std::size_t, std::size_t, char32_t c) { visible += !markup::is_white(c); });
        visible_before[i] = visible;
        from = p.tags[i].pos + p.tags[i].tag.length;
    }
    for (std::size_t i = 0; i < p.tags.size(); ++i)
        if (p.kept[i] && !p.tags[i].tag.closing && visible_before[p.partner[i]] == visible_before[i])
            p.kept[i] = p.kept[p.partner[i]] = false;
}

// How `sent` wrote its opening tags, by name, in order.
std::map<std::string, std::vector<std::string>> opening_tags(std::string_view sent) {
    std::map<std::string, std::vector<std::string>> opens;
    for (const FoundTag& f : find_tags(sent))
        if (!f.tag.closing) opens[f.tag.name].push_back(f.tag.written);
    return opens;
}

// The opening tag written as `sent` wrote its k-th (or last) one of that name;
// lower case when it had none, attributes as the answer gave them.
std::string as_sent(const Tag& tag, std::size_t k, const std::map<std::string, std::vector<std::string>>& sent_opens) {
    if (const auto found = sent_opens.find(tag.name); found != sent_opens.end())
        return found->second[std::min(k, found->second.size() - 1)];
    std::string written = tag.written;
    for (std::size_t i = 1; i <= tag.name.size() && i < written.size(); ++i) written[i] = lower(written[i]);
    return written;
}

std::string without_stray_italics(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t stray; (stray = text.find(kStrayItalic, from)) != std::string_view::npos;) {
        out.append(text.substr(from, stray - from));
        from = stray + kStrayItalic.size();
    }
    return out.append(text.substr(from));
}

// The length of the name of the four kinds that a broken tag has at `i`, or 0:
// "font", or "i", "b" or "u" alone or glued to a capital ("<iHello"); "<is",
// "<but" are words after a "<", not tags.
std::size_t broken_name_at(std::string_view text, std::size_t i) {
    std::string letters;
    for (std::size_t j = i; j < text.size() && is_letter(text[j]) && letters.size() < 5; ++j)
        letters.push_back(lower(text[j]));
    if (letters.starts_with("font")) return 4;
    if (letters.empty() || (letters[0] != 'i' && letters[0] != 'b' && letters[0] != 'u')) return 0;
    return letters.size() == 1 || std::isupper(static_cast<unsigned char>(text[i + 1])) ? 1 : 0;
}

// Past the attribute at `at` (name=value, name="value", name='value'), or npos
// when there is none.
std::size_t past_attribute(std::string_view text, std::size_t at) {
    std::size_t j = at;
    while (j < text.size() && (is_letter(text[j]) || text[j] == '-')) ++j;
    if (j >= text.size() || text[j] != '=') return std::string_view::npos;
    ++j;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
        // A value that runs into another tag or line is not one: what follows is text.
        const std::size_t close = text.find_first_of(std::string{text[j]} + "<>\n", j + 1);
        if (close == std::string_view::npos || text[close] != text[j]) return std::string_view::npos;
        return close + 1;
    }
    while (j < text.size() && !is_blank(text[j]) && text[j] != '\n' && text[j] != '<' && text[j] != '>') ++j;
    return j;
}

// Past the attributes of a broken <font> from `i`.
std::size_t past_attributes(std::string_view text, std::size_t i) {
    for (std::size_t at = spaces_from(text, i, " \t"); at < text.size() && is_letter(text[at]);) {
        const std::size_t end = past_attribute(text, at);
        if (end == std::string_view::npos) break;
        i = end;
        at = spaces_from(text, end, " \t");
    }
    return i;
}

// The length of a broken tag of the four kinds at `pos`: a "<" and a name of
// theirs that tag_at does not read as a tag, like "<i mot", "<b c>", "<bHello"
// (a name glued to the next word, "<iHello", "</iI am") or "<font color=x Hi":
// through its ">" when one comes before the next "<" or line end, else through
// the name and, for <font>, the attributes after it.
std::size_t broken_tag_at(std::string_view text, std::size_t pos) {
    if (text[pos] != '<' || tag_at(text, pos)) return 0;
    std::size_t i = spaces_from(text, pos + 1, " \t");
    if (i > pos + 1) return 0;  // "a < b", "a < b, c > d": a comparison ("< i >" is a tag, not a broken one)
    if (i < text.size() && text[i] == '/') i = spaces_from(text, i + 1, " \t");
    const std::size_t name = broken_name_at(text, i);
    if (name == 0) return 0;
    i += name;
    const std::size_t end = text.find_first_of("<>\n", i);
    // "<iPhone>", "<b2b>", "<fonts>": a word in brackets; "<b c>", "<i >": a tag the server broke.
    if (end != std::string_view::npos && text[end] == '>' && end - pos <= markup::kLongestTag)
        return i == end || is_blank(text[i]) ? end + 1 - pos : 0;
    return (name == 4 ? past_attributes(text, i) : i) - pos;
}

bool has_broken_tag(std::string_view text) {
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos + 1))
        if (broken_tag_at(text, pos) > 0) return true;
    return false;
}

// The text without its broken tags, and without the second of the two spaces
// that one leaves between words.
std::string without_broken_tags(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t broken = broken_tag_at(text, pos);
        if (broken == 0) {
            out += text[pos++];
            continue;
        }
        pos += broken;
        if ((out.empty() || out.back() == ' ') && pos < text.size() && text[pos] == ' ') ++pos;
    }
    return out;
}

bool has_speaker_after_first_line(std::string_view body) {
    const std::vector<std::string> lines = split_lines(body);
    return std::any_of(lines.begin() + 1, lines.end(), [](const std::string& line) {
        return !speaker_dash(trim_blanks(remove_tags(line, TagKinds::kept))).empty();
    });
}

// In a cue with speaker lines, a tag opened on one line and closed on a later
// one is closed at the end of each line and opened again on the next, so that
// each speaker carries their own formatting. Tags that do not pair up stay.
std::string balanced_by_line(std::string body) {
    if (!has_speaker_after_first_line(body)) return body;
    const Pairing p = pair_tags(body);
    if (std::find(p.kept.begin(), p.kept.end(), false) != p.kept.end()) return body;
    std::string out;
    for (const std::string& line : close_at_ends(split_lines(body)))  // pairs around nothing go
        out += (out.empty() ? "" : "\n") + repair_tags(line, line);
    return out;
}

}  // namespace

std::vector<FoundTag> find_tags(std::string_view text) {
    std::vector<FoundTag> found;
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos + 1))
        if (auto tag = tag_at(text, pos)) {
            found.push_back({pos, std::move(*tag)});
            pos += found.back().tag.length - 1;
        }
    return found;
}

std::string closing_for(std::string_view open) {
    std::size_t end = 1;
    while (end < open.size() && is_letter(open[end])) ++end;
    return "</" + std::string(open.substr(1, end - 1)) + ">";
}

std::string speaker_dash(std::string_view line) {
    if (line.empty()) return "";
    const std::size_t length = utf8::length_at(line, 0);
    if (!markup::is_dash(utf8::decode_at(line, 0, length))) return "";
    const std::size_t next = spaces_from(line, length, " \t");
    if (next >= line.size()) return "";
    const std::size_t next_length = utf8::length_at(line, next);
    const char32_t c = utf8::decode_at(line, next, next_length);
    if (markup::is_dash(c) || (c >= U'0' && c <= U'9' && next == length)) return "";
    return std::string(line.substr(0, next));
}

std::vector<std::string> close_at_ends(const std::vector<std::string>& pieces) {
    std::vector<std::string> out;
    std::vector<std::string> open;  // as written
    for (const std::string& piece : pieces) {
        std::string line;
        for (const std::string& tag : open) line += tag;
        line += piece;
        for (const FoundTag& f : find_tags(piece)) {
            if (!f.tag.closing)
                open.push_back(f.tag.written);
            else if (!open.empty())
                open.pop_back();
        }
        for (auto it = open.rbegin(); it != open.rend(); ++it) line += closing_for(*it);
        out.push_back(std::move(line));
    }
    return out;
}

std::string without_any_tags(std::string text) {
    for (std::string next; (next = without_stray_italics(remove_tags(text, TagKinds::kept))) != text;)
        text = std::move(next);
    return text;
}

std::optional<Tag> tag_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || text[pos] != '<') return std::nullopt;
    std::size_t i = spaces_from(text, pos + 1, " \t");
    Tag tag;
    tag.closing = i < text.size() && text[i] == '/';
    if (tag.closing) i = spaces_from(text, i + 1, " \t");
    const std::size_t name_start = i;
    while (i < text.size() && is_letter(text[i])) tag.name.push_back(lower(text[i++]));
    if (tag.name != "i" && tag.name != "b" && tag.name != "u" && tag.name != "font") return std::nullopt;
    const std::size_t end = text.find_first_of("<>\n", i);
    if (end == std::string_view::npos || text[end] != '>' || end - pos > markup::kLongestTag) return std::nullopt;
    const std::string_view rest = text.substr(i, end - i);
    // A control character (a CR that the clean-up turns into a line break) is not in a tag,
    // nor a C1 control or a line separator, which the clean-up removes or turns into one too.
    if (std::any_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
        return std::nullopt;
    for (std::size_t at = rest.find('\xC2'); at != std::string_view::npos; at = rest.find('\xC2', at + 1))
        if (at + 1 < rest.size() && static_cast<unsigned char>(rest[at + 1]) >= 0x80 &&
            static_cast<unsigned char>(rest[at + 1]) <= 0x9F)
            return std::nullopt;
    if (rest.find("\xE2\x80\xA8") != std::string_view::npos || rest.find("\xE2\x80\xA9") != std::string_view::npos)
        return std::nullopt;
    const std::string_view attributes = trim_blanks(rest);
    const bool takes_attributes = tag.name == "font" && !tag.closing;
    if (!attributes.empty() && (!takes_attributes || !is_blank(rest.front()))) return std::nullopt;
    // "<font *i>" holds what servers leave of an italic tag: it is no tag to keep.
    if (attributes.ends_with(kStrayItalic.substr(0, 2))) return std::nullopt;
    tag.length = end + 1 - pos;
    tag.written = std::string(tag.closing ? "</" : "<") + std::string(text.substr(name_start, tag.name.size()));
    if (!attributes.empty()) tag.written.append(" ").append(attributes);
    tag.written += '>';
    return tag;
}

CueMarkup speakers_of(std::string_view text) {
    CueMarkup markup;
    for (const std::string_view piece : utf8::split(text, '\n')) {
        const std::string_view line = trim_blanks(piece);
        std::string dash = speaker_dash(line);
        if (markup.segments.empty() || !dash.empty()) {
            markup.segments.emplace_back();
            markup.segments.back().dash = std::move(dash);
            markup.segments.back().text = std::string(line.substr(markup.segments.back().dash.size()));
        } else if (!line.empty()) {
            std::string& joined_text = markup.segments.back().text;
            joined_text.append(joined_text.empty() ? "" : " ").append(line);
        }
    }
    return markup;
}

CueMarkup take_apart(std::string_view text) {
    CueMarkup markup;
    const std::size_t block = leading_blocks(text);
    markup.block = std::string(text.substr(0, block));
    std::string body(text.substr(block));
    markup.wrappers = peel(body, " \t\n");
    markup.segments = segments_of(balanced_by_line(std::move(body)));
    return markup;
}

bool same_formatting(const CueMarkup& a, const Segment& sa, const CueMarkup& b, const Segment& sb) {
    return same_wrappers(joined(a.wrappers, joined(sa.outer, sa.inner)), joined(b.wrappers, joined(sb.outer, sb.inner)),
                         true);
}

namespace {

std::string repair_once(std::string_view answer, std::string_view sent) {
    Pairing p = pair_tags(answer);
    drop_empty_pairs(answer, p);
    const auto sent_opens = opening_tags(sent);
    std::vector<std::string> written(p.tags.size());
    std::map<std::string, std::size_t> opens_seen;  // by name
    for (std::size_t i = 0; i < p.tags.size(); ++i) {
        if (p.tags[i].tag.closing) continue;
        const std::size_t k = opens_seen[p.tags[i].tag.name]++;
        if (!p.kept[i]) continue;
        written[i] = as_sent(p.tags[i].tag, k, sent_opens);
        written[p.partner[i]] = closing_for(written[i]);
    }
    std::string out;
    std::size_t from = 0;
    for (std::size_t i = 0; i < p.tags.size(); ++i) {
        out.append(answer.substr(from, p.tags[i].pos - from));
        out += written[i];
        from = p.tags[i].pos + p.tags[i].tag.length;
    }
    out.append(answer.substr(from));
    // A source that holds such text itself may get it back; otherwise it is a tag the server broke.
    if (!has_broken_tag(sent)) out = without_broken_tags(out);
    return without_stray_italics(out);
}

}  // namespace

std::string repair_tags(std::string_view answer, std::string_view sent) {
    // Dropping a tag can join what was around it into a new one ("<font a</u>b>"
    // gives "<font ab>"): repaired again until none is made, else left without any.
    std::string out = repair_once(answer, sent);
    for (int pass = 0; pass < 3 && !tags_balanced(out); ++pass) out = repair_once(out, sent);
    return tags_balanced(out) ? out : without_any_tags(std::move(out));
}

bool tags_balanced(std::string_view text) {
    if (text.find(kStrayItalic) != std::string_view::npos) return false;
    std::vector<std::string> open;
    for (const FoundTag& f : find_tags(text)) {
        if (text.substr(f.pos, f.tag.length) != f.tag.written) return false;
        if (!f.tag.closing) {
            open.push_back(f.tag.name);
        } else {
            if (open.empty() || open.back() != f.tag.name) return false;
            open.pop_back();
        }
    }
    return open.empty();
}

}  // namespace markup
