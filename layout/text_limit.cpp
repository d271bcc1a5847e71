/*
 * Cuts a text that is over a length limit, counted in code points, into pieces that each fit, and
 * puts the translated pieces back together. cut_to_limit hands a long text to a Cutter, which
 * tries sentence cuts first and goes to lines, words and characters only for the stretches still
 * too long. markup_spans finds the tags, blocks and references no cut may go through, and
 * has_words passes over them to tell which pieces hold something to translate. The joints returned
 * beside the pieces record what stood between them, and join_pieces needs them in the same order
 * as the translations.
 */
#include "layout/text_limit.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>

#include "layout/break_points.hpp"
#include "markup/markup_like.hpp"
#include "platform/console.hpp"
#include "subtitles/lines.hpp"
#include "utf8/utf8.hpp"

namespace layout {

namespace {

// ASCII spaces only: a no-break space stays at the end of a piece, and a test of single bytes
// cannot hit the middle of a multi-byte UTF-8 character.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The ways of cutting, from the one that keeps most of the meaning together.
enum class Cut { sentences, lines, allowed_words, any_word, characters, none };

// The bytes of a "{\...}" block at `pos` (on one line, 200 bytes at most), or 0.
std::size_t override_block_length(std::string_view text, std::size_t pos) {
    constexpr std::size_t kLongest = 200;
    if (text.compare(pos, 2, "{\\") != 0) return 0;
    // Whichever comes first decides: a line break before the brace means the block is not closed
    // on its line, so it counts as plain text. "{\an8}" at 0 has its brace at 5 and gives 6.
    const std::size_t end = text.find_first_of("}\n", pos + 2);
    if (end == std::string_view::npos || text[end] != '}' || end + 1 - pos > kLongest) return 0;
    return end + 1 - pos;
}

// The bytes of a character reference at `pos` ("&amp;", "&#233;", "&#x2014;"), or 0.
std::size_t reference_length(std::string_view text, std::size_t pos) {
    constexpr std::size_t kLongestName = 32;
    if (text[pos] != '&') return 0;
    std::size_t i = pos + 1;
    if (i < text.size() && text[i] == '#') ++i;
    const std::size_t name = i;
    while (i < text.size() && i - name < kLongestName && std::isalnum(static_cast<unsigned char>(text[i])) != 0) ++i;
    // The name must hold at least one letter or digit and is not looked up, so "&foo;" counts too.
    // For "&amp;" the scan stops at the ";" at 4 and gives 5; "& " gives 0. A name of more than 32
    // characters finds no ";" where the scan stops.
    return i > name && i < text.size() && text[i] == ';' ? i + 1 - pos : 0;
}

// Serves one call of cut() on one text. It keeps views of the text and the language, so both must
// outlive it.
class Cutter {
public:
    Cutter(std::string_view text, std::size_t limit, std::string_view language)
        : text_(text), limit_(limit), language_(language), before_(text.size() + 1, 0), markup_(markup_spans(text)) {
        std::size_t count = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t length = utf8::length_at(text, at);
            // Each byte of a character gets the same count, so a length is one subtraction
            // whatever the bytes: "é a" gives 0, 0, 1, 2 and, past the end, 3.
            for (std::size_t k = 0; k < length; ++k) before_[at + k] = count;
            ++count;
            at += length;
        }
        before_[text.size()] = count;
    }

    TextPieces cut() {
        cut(0, text_.size(), Cut::sentences);
        // Has to come before the joints are read, since they are taken from the gaps between the
        // final ranges.
        join_wordless();
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            if (i > 0) {
                const std::string_view between =
                    text_.substr(ranges_[i - 1].end, ranges_[i].begin - ranges_[i - 1].end);
                // One joint for each gap, so always one fewer than the pieces. Several line breaks
                // in a gap come back as one; an empty joint marks a cut inside a word or between
                // characters written without a space.
                out_.joints.emplace_back(between.find('\n') != std::string_view::npos ? "\n"
                                         : between.empty()                            ? ""
                                                                                      : " ");
            }
            const std::string_view piece = text_.substr(ranges_[i].begin, ranges_[i].end - ranges_[i].begin);
            out_.pieces.emplace_back(piece);
            out_.as_they_are.push_back(!has_words(piece));
        }
        return std::move(out_);
    }

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    Range trimmed(std::size_t begin, std::size_t end) const {
        while (begin < end && is_space(text_[begin])) ++begin;
        while (end > begin && is_space(text_[end - 1])) --end;
        return {begin, end};
    }
    // Spaces at either end are not counted, as emit drops them; markup is counted like other text.
    bool fits(std::size_t begin, std::size_t end) const {
        const Range r = trimmed(begin, end);
        return before_[r.end] - before_[r.begin] <= limit_;
    }

    // Whether a cut at `at` would go through markup.
    bool inside_markup(std::size_t at) const {
        // The first span that ends after the cut is the only one that can hold it, as the spans
        // are in order and apart. A cut right at the beginning or end of a span is allowed: for a
        // span from 3 to 8, 3 and 8 pass, 4 to 7 do not.
        const auto after = std::upper_bound(markup_.begin(), markup_.end(), at,
                                            [](std::size_t pos, const MarkupSpan& span) { return pos < span.end; });
        return after != markup_.end() && after->begin < at;
    }

    // Where [begin, end) may be cut in this way: the bytes where each stretch begins, after the first.
    std::vector<std::size_t> cuts(std::size_t begin, std::size_t end, Cut how) const {
        std::vector<std::size_t> at = candidate_cuts(begin, end, how);
        std::erase_if(at, [this](std::size_t cut) { return inside_markup(cut); });
        return at;
    }

    std::vector<std::size_t> candidate_cuts(std::size_t begin, std::size_t end, Cut how) const {
        std::vector<std::size_t> at;
        const std::string_view part = text_.substr(begin, end - begin);
        switch (how) {
            case Cut::sentences:
                for (const std::size_t s : break_points::sentence_starts(part, language_)) at.push_back(begin + s);
                break;
            case Cut::lines:
                // A line break that ends the part gives no cut, as nothing would follow it.
                for (std::size_t i = 0; i + 1 < part.size(); ++i)
                    if (part[i] == '\n') at.push_back(begin + i + 1);
                break;
            case Cut::allowed_words:
            case Cut::any_word:
                for (const break_points::Stretch& s : break_points::stretches(part, language_))
                    if (s.begin > 0 && (how == Cut::any_word || s.cut_before)) at.push_back(begin + s.begin);
                // Words tied by a hard space ("\h"), which no line break parts, are still words.
                for (std::size_t h = part.find("\\h"); h != std::string_view::npos; h = part.find("\\h", h + 2))
                    if (h + 2 < part.size()) at.push_back(begin + h + 2);
                // The cuts at "\h" were added after the others, and the packing in cut() needs
                // them ascending. One found both ways may stand twice, which only adds an empty
                // stretch there.
                std::sort(at.begin(), at.end());
                break;
            case Cut::characters:
                for (const std::size_t c : break_points::cluster_starts(part)) at.push_back(begin + c);
                break;
            case Cut::none:
                break;
        }
        return at;
    }

    void emit(std::size_t begin, std::size_t end) {
        const Range r = trimmed(begin, end);
        // A stretch of spaces alone leaves no piece.
        if (r.begin != r.end) ranges_.push_back(r);
    }

    // A piece without a word (a closing tag, "&amp;") goes with a neighbour where
    // the two fit together; one that fits with neither is kept as it is, unsent.
    void join_wordless() {
        std::vector<Range> joined;
        joined.reserve(ranges_.size());
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            const Range r = ranges_[i];
            if (!has_words(text_.substr(r.begin, r.end - r.begin))) {
                if (!joined.empty() && fits(joined.back().begin, r.end)) {
                    joined.back().end = r.end;
                    continue;
                }
                if (i + 1 < ranges_.size() && fits(r.begin, ranges_[i + 1].end)) {
                    // The next range takes this one in and is then looked at itself, so a run of
                    // wordless ranges can gather until it reaches a word or the limit.
                    ranges_[i + 1].begin = r.begin;
                    continue;
                }
            }
            joined.push_back(r);
        }
        ranges_ = std::move(joined);
    }

    // Packs stretches greedily into pieces, in text order, and calls itself with the next finer
    // way for a stretch that is too long alone. Where a way finds no cut, the whole range is the
    // only stretch and goes on to the finer way unchanged.
    void cut(std::size_t begin, std::size_t end, Cut how) {
        if (fits(begin, end)) {
            emit(begin, end);
            return;
        }
        // Reached when even cuts between characters leave too much: with a limit of 4, "&amp;"
        // counts 5 and has no cut inside. The exception gives up the whole text, pieces already
        // found included.
        if (how == Cut::none) {
            const Range r = trimmed(begin, end);
            throw WordOverLimit("« " + platform::excerpt(text_.substr(r.begin, r.end - r.begin), 60) +
                                " » ne peut pas être coupé (un caractère et ses accents, ou une balise) et compte " +
                                std::to_string(before_[r.end] - before_[r.begin]) + " points de code, plus que la " +
                                "limite du serveur, " + std::to_string(limit_) + " par texte");
        }
        // Relies on the order of the enumerators, as does the step to the finer way below.
        if (how >= Cut::allowed_words) out_.inside_sentences = true;
        const Cut finer = static_cast<Cut>(static_cast<int>(how) + 1);
        std::vector<std::size_t> bounds = cuts(begin, end, how);
        bounds.push_back(end);
        std::size_t start = begin;   // of the piece being packed
        std::size_t packed = begin;  // where the stretches packed so far end
        // With a limit of 10 and stretches ending at 4, 9, 15 and 30 (no spaces), 0 to 9 is one
        // piece and 9 to 15 the next; 15 to 30 is too long and is cut finer.
        for (const std::size_t next : bounds) {
            if (fits(start, next)) {
                packed = next;
                continue;
            }
            if (packed > start) emit(start, packed);
            start = packed;
            if (!fits(start, next)) {  // a stretch alone too long: cut it finer
                cut(start, next, finer);
                // The finer cut has already emitted everything up to here, so its last piece is
                // not filled up with the stretches that follow.
                start = next;
            }
            packed = next;
        }
        if (packed > start) emit(start, packed);
    }

    std::string_view text_;
    std::size_t limit_;
    std::string_view language_;
    std::vector<std::size_t> before_;  // code points before each byte
    std::vector<MarkupSpan> markup_;   // in order, apart
    std::vector<Range> ranges_;        // the pieces, in order
    TextPieces out_;
};

}  // namespace

std::vector<MarkupSpan> markup_spans(std::string_view text) {
    std::vector<MarkupSpan> spans;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 0;
        if (text[pos] == '<') length = markup::markup_length(text, pos);
        if (text[pos] == '{') length = override_block_length(text, pos);
        if (text[pos] == '&') length = reference_length(text, pos);
        if (length > 0) spans.push_back({pos, pos + length});
        // Going past the whole span keeps spans from overlapping: a "&" or "{" inside a tag starts
        // none of its own.
        pos += std::max<std::size_t>(length, 1);
    }
    return spans;
}

// A letter or digit of any script counts, so "3" is a word, while "&amp;" and "- " are not.
bool has_words(std::string_view text) {
    const std::vector<MarkupSpan> markup = markup_spans(text);
    std::size_t next_span = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (next_span < markup.size() && markup[next_span].begin == at) {
            at = markup[next_span++].end;
            continue;
        }
        const std::size_t length = utf8::length_at(text, at);
        const char32_t c = utf8::decode_at(text, at, length);
        if (c < 0x80 ? std::isalnum(static_cast<int>(c)) != 0 : u_isalnum(static_cast<UChar32>(c)) != 0) return true;
        at += length;
    }
    return false;
}

std::size_t text_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += utf8::length_at(text, at)) ++count;
    return count;
}

TextPieces cut_to_limit(std::string_view text, std::size_t limit, std::string_view language) {
    // A text that fits comes back untouched, spaces at its ends included, and is marked for
    // sending without a look for words.
    if (text_length(text) <= limit) return {{std::string(text)}, {}, {false}};
    return Cutter(text, std::max<std::size_t>(limit, 1), language).cut();
}

std::string join_pieces(const std::vector<std::string>& translations, const std::vector<std::string>& joints) {
    std::string text;
    for (std::size_t i = 0; i < translations.size(); ++i) {
        // Translations beyond the joints given are appended with nothing between.
        if (i > 0 && i - 1 < joints.size()) text += joints[i - 1];
        text += translations[i];
    }
    return text;
}

}  // namespace layout
