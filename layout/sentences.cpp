#include "layout/sentences.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/break_points.hpp"
#include "layout/text_limit.hpp"
#include "markup/markup_like.hpp"
#include "markup/tags.hpp"
#include "subtitles/lines.hpp"
#include "utf8/utf8.hpp"

namespace layout {

namespace {

constexpr std::u32string_view kEndMarks = U".!?…;:♪。！？";
constexpr std::u32string_view kClosingQuotes = U"\"'»›”’“‘«‹„‚」』＂＇";
constexpr std::u32string_view kClosingBrackets = U")]}）］｝〉》】〕〗〙⟩";
constexpr std::u32string_view kSpaces = U" \t\u00A0\u3000";

bool is_in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// The text without the code points of `skipped` at its end.
std::string_view drop_trailing(std::string_view text, std::u32string_view skipped) {
    while (!text.empty()) {
        std::size_t start = 0;
        if (!is_in(skipped, utf8::last(text, start))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view drop_leading_spaces(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = utf8::length_at(text, 0);
        if (!is_in(kSpaces, utf8::decode_at(text, 0, length))) break;
        text.remove_prefix(length);
    }
    return text;
}

// Sharing a translation: the text is cut into pieces at the places where a
// line may break (break_points::stretches), and the cuts between cues fall
// between pieces.

struct Piece {
    std::size_t begin = 0;  // bytes of the text
    std::size_t end = 0;
    std::size_t width = 0;  // display width, a run of spaces inside counting as one
    bool space_before = false;
    bool ends_with_punctuation = false;  // . , ? » 。 and the like
    bool opens = false;                  // begins with a dash or an opening mark: a new phrase
    bool first_capitalised = false;      // its first word begins with a capital
    bool last_capitalised = false;       // so does its last word
    bool last_binds = false;             // its last word is short and lowercase: "de", "the", "la"...
};

UChar32 first_of(std::string_view text) {
    return static_cast<UChar32>(utf8::decode_at(text, 0, utf8::length_at(text, 0)));
}

// The pieces of the text between the places where it may be cut.
std::vector<Piece> cut_into_pieces(std::string_view text, std::string_view language) {
    std::vector<Piece> pieces;
    bool space = false;  // after the segment before
    std::string_view last_word;
    const auto finish = [&] {
        if (pieces.empty()) return;
        Piece& piece = pieces.back();
        const std::string_view whole = text.substr(piece.begin, piece.end - piece.begin);
        const break_points::WordShape last = break_points::word_shape(last_word);
        piece.ends_with_punctuation = break_points::ends_clause(whole) && !last.initials;
        piece.last_capitalised = last.capitalised && (!piece.ends_with_punctuation || last.initials);
        piece.last_binds = last.short_lowercase;
    };
    for (const break_points::Stretch& segment : break_points::stretches(text, language)) {
        const std::string_view word = text.substr(segment.begin, segment.end - segment.begin);
        if (pieces.empty() || segment.cut_before) {
            finish();
            const UChar32 first = first_of(word);
            pieces.push_back({segment.begin, segment.end, segment.width, space && !pieces.empty(), false,
                              markup::is_dash(static_cast<char32_t>(first)) ||
                                  (U_GET_GC_MASK(first) & (U_GC_PS_MASK | U_GC_PI_MASK)) != 0,
                              break_points::word_shape(word).capitalised, false, false});
        } else {
            pieces.back().width += (space ? 1 : 0) + segment.width;
            pieces.back().end = segment.end;
        }
        last_word = word;
        space = segment.space_end > segment.end;
    }
    finish();
    return pieces;
}
// Where each gap between pieces lies, in code points from the start, spaces
// counting as one; gap g is before piece g, and the last entry is the length.
std::vector<double> gap_positions(const std::vector<Piece>& pieces) {
    std::vector<double> at(pieces.size() + 1, 0);
    double cursor = 0;
    for (std::size_t g = 0; g < pieces.size(); ++g) {
        const bool space = g > 0 && pieces[g].space_before;
        at[g] = cursor + (space ? 0.5 : 0);
        cursor += static_cast<double>(pieces[g].width) + (space ? 1 : 0);
    }
    at[pieces.size()] = cursor;
    return at;
}

// What a cut between two pieces costs besides its distance from the
// proportional point, in units of `pull`: after punctuation, one less; before a
// dash or an opening mark, half of one less; after a short lowercase word (an
// article, a preposition, a pronoun: "de / entrada"), half of one more; and
// between two capitalised words, a name such as "Santa Fe", two more.
double cut_cost(const Piece& before, const Piece& after, double pull) {
    double cost = 0;
    if (before.ends_with_punctuation)
        cost -= pull;
    else if (after.opens)
        cost -= pull / 2;
    if (before.last_binds) cost += pull / 2;
    if (before.last_capitalised && after.first_capitalised) cost += 2 * pull;
    return cost;
}

// The number of pieces before each cut, from 0 to the number of pieces.
std::vector<std::size_t> choose_cuts(const std::vector<Piece>& pieces, const std::vector<std::size_t>& weights) {
    const std::size_t count = pieces.size();
    const std::size_t cues = weights.size();
    std::vector<std::size_t> cuts(cues + 1, count);
    cuts[0] = 0;
    if (count < cues) {
        for (std::size_t k = 1; k < cues; ++k) cuts[k] = std::min(k, count);
        return cuts;
    }
    const std::vector<double> at = gap_positions(pieces);
    const double length = at[count];
    double total = 0;
    for (const std::size_t w : weights) total += static_cast<double>(std::max<std::size_t>(w, 1));
    // The unit of the preferences of cut_cost: a third of a cue's even share.
    const double pull = length / (3.0 * static_cast<double>(cues));
    double weight_before = 0;
    for (std::size_t k = 1; k < cues; ++k) {
        weight_before += static_cast<double>(std::max<std::size_t>(weights[k - 1], 1));
        const double target = length * weight_before / total;
        double best = std::numeric_limits<double>::infinity();
        // Room for one piece in each cue still to come.
        for (std::size_t g = cuts[k - 1] + 1; g + (cues - k) <= count; ++g) {
            const double cost = std::abs(at[g] - target) + cut_cost(pieces[g - 1], pieces[g], pull);
            if (cost < best) {
                best = cost;
                cuts[k] = g;
            }
        }
    }
    return cuts;
}

}  // namespace

bool ends_sentence(std::string_view text) {
    static const std::u32string skipped =
        std::u32string(kSpaces) + std::u32string(kClosingQuotes) + std::u32string(kClosingBrackets);
    const std::string plain = markup::remove_tags(text);
    const std::string_view rest = drop_trailing(plain, skipped);
    if (rest.empty()) return false;
    std::size_t start = 0;
    return is_in(kEndMarks, utf8::last(rest, start));
}

bool begins_with_dash(std::string_view text) {
    const std::string plain = markup::remove_tags(text);
    const std::string_view rest = drop_leading_spaces(plain);
    if (rest.empty()) return false;
    return markup::is_dash(utf8::decode_at(rest, 0, utf8::length_at(rest, 0)));
}

std::optional<long long> pause_between(std::string_view timing, std::string_view next_timing) {
    const auto times = subtitles::read_canonical_timing(timing);
    const auto next_times = subtitles::read_canonical_timing(next_timing);
    if (!times || !next_times) return std::nullopt;
    return next_times->start_ms - times->end_ms;
}

bool continues_into(const subtitles::Subtitle& cue, const subtitles::Subtitle& next) {
    if (ends_sentence(cue.text) || cue.voice != next.voice) return false;  // the usual case first
    // What looks like a tag in one would be taken for one over the group: each goes alone.
    if (cue.tags_are_text || next.tags_are_text) return false;
    if (cue.stands_alone || next.stands_alone || cue.kept || next.kept) return false;
    const auto pause = pause_between(cue.timestamp, next.timestamp);
    // A cue without a word to translate ("<i></i>", "{\\an8}", "- ") stays alone, as it is.
    return pause && *pause <= kLongestPauseMs && !begins_with_dash(next.text) && has_words(cue.text) &&
           has_words(next.text);
}

std::vector<std::size_t> group_sentences(const std::vector<subtitles::Subtitle>& cues, std::size_t limit) {
    std::vector<std::size_t> groups;
    for (std::size_t first = 0; first < cues.size();) {
        std::size_t count = 1;
        std::size_t length = text_length(cues[first].text);
        while (count + 1 < kGroupCueLimit && first + count < cues.size() &&
               continues_into(cues[first + count - 1], cues[first + count]) &&
               (limit == 0 || length + 1 + text_length(cues[first + count].text) <= limit)) {
            length += 1 + text_length(cues[first + count].text);
            ++count;
        }
        groups.push_back(count);
        first += count;
    }
    return groups;
}

std::string join_texts(const std::vector<subtitles::Subtitle>& cues, std::size_t first, std::size_t count) {
    std::string joined = cues[first].text;
    for (std::size_t i = first + 1; i < first + count; ++i) joined.append(" ").append(cues[i].text);
    return joined;
}

std::size_t source_length(std::string_view text) {
    const std::string plain = markup::remove_tags(text);
    const std::string_view trimmed = drop_trailing(drop_leading_spaces(plain), kSpaces);
    return std::max<std::size_t>(1, break_points::display_width(trimmed));
}

std::vector<std::string> share_translation(std::string_view translation, const std::vector<std::size_t>& weights,
                                           std::string_view language) {
    const std::vector<Piece> pieces = cut_into_pieces(translation, language);
    const std::vector<std::size_t> cuts = choose_cuts(pieces, weights);
    std::vector<std::string> shares(weights.size());
    for (std::size_t k = 0; k < weights.size(); ++k) {
        if (cuts[k + 1] == cuts[k]) continue;
        const std::size_t begin = pieces[cuts[k]].begin;
        const std::string_view share = translation.substr(begin, pieces[cuts[k + 1] - 1].end - begin);
        for (std::size_t i = 0; i < share.size(); ++i) {
            const bool line_break = share[i] == '\n' || share[i] == '\r';
            if (!line_break)
                shares[k].push_back(share[i]);
            else if (i == 0 || (share[i - 1] != '\n' && share[i - 1] != '\r'))
                shares[k].push_back(' ');  // one space for a CR LF
        }
    }
    return shares;
}

}  // namespace layout
