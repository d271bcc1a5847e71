#include "translation/sentences.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "translation/code_points.hpp"
#include "translation/tags.hpp"

namespace translation {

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
        if (!is_in(skipped, code_points::last(text, start))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view drop_leading_spaces(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = code_points::length_at(text, 0);
        if (!is_in(kSpaces, code_points::decode_at(text, 0, length))) break;
        text.remove_prefix(length);
    }
    return text;
}

bool is_blank(std::string_view text) { return drop_leading_spaces(remove_tags(text)).empty(); }

// "HH:MM:SS,mmm" at `pos`, in milliseconds.
std::optional<long long> time_at(std::string_view timing, std::size_t pos) {
    constexpr std::string_view kForm = "00:00:00,000";
    if (timing.size() < pos + kForm.size()) return std::nullopt;
    long long fields[4] = {0, 0, 0, 0};
    int field = 0;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const char c = timing[pos + i];
        if (kForm[i] != '0') {
            if (c != kForm[i]) return std::nullopt;
            ++field;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        } else {
            fields[field] = fields[field] * 10 + (c - '0');
        }
    }
    return ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * 1000 + fields[3];
}

// Sharing a translation: the text is cut into pieces, words or, in scripts
// written without spaces, characters, and the cuts between cues fall between
// pieces.

// Scripts written without spaces between words: CJK ideographs, kana, their punctuation and full-width forms.
bool is_unspaced(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3001 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// What a line may not begin with, or end with, in those scripts.
constexpr std::u32string_view kNoCutBefore =
    U",.!?:;)]}%…‥、。，．！？：；）］｝」』】〕〉》〗〙”’・ー～ゝゞヽヾ々"
    U"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ\u3099\u309A\u309B\u309C";
constexpr std::u32string_view kNoCutAfter = U"([{（［｛「『【〔〈《〖〘“‘";
// A cut just after these reads best.
constexpr std::u32string_view kPunctuation = U",.!?:;…、。，．！？：；」』）”’";

bool may_cut_between(char32_t before, char32_t after) {
    return (is_unspaced(before) || is_unspaced(after)) && !is_in(kNoCutBefore, after) && !is_in(kNoCutAfter, before);
}

struct Piece {
    std::size_t begin = 0;  // bytes of the text
    std::size_t end = 0;
    std::size_t width = 0;  // code points, a run of spaces inside counting as one
    bool space_before = false;
    bool ends_with_punctuation = false;
    bool lone_dash = false;  // a dash alone so far, which the next word joins
};

// The words of the text, or its characters where it is written without
// spaces. A dash that stands alone, the mark of a speaker, goes with the word
// after it.
std::vector<Piece> cut_into_pieces(std::string_view text) {
    std::vector<Piece> pieces;
    bool in_word = false;
    bool space_seen = false;
    char32_t previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = code_points::length_at(text, pos);
        const char32_t c = code_points::decode_at(text, pos, length);
        if (c == '\n' || c == '\r' || is_in(kSpaces, c)) {
            in_word = false;
            space_seen = !pieces.empty();
        } else {
            if (!in_word && !pieces.empty() && pieces.back().lone_dash)
                ++pieces.back().width;  // the spaces after the dash
            else if (!in_word || may_cut_between(previous, c))
                pieces.push_back({pos, pos, 0, space_seen && !in_word, false, false});
            Piece& piece = pieces.back();
            piece.end = pos + length;
            piece.lone_dash = piece.width == 0 && code_points::is_dash(c);
            ++piece.width;
            piece.ends_with_punctuation = is_in(kPunctuation, c);
            in_word = true;
            space_seen = false;
            previous = c;
        }
        pos += length;
    }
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
    // How much nearer than the proportional point a cut after punctuation counts:
    // a third of a cue's even share.
    const double pull = length / (3.0 * static_cast<double>(cues));
    double weight_before = 0;
    for (std::size_t k = 1; k < cues; ++k) {
        weight_before += static_cast<double>(std::max<std::size_t>(weights[k - 1], 1));
        const double target = length * weight_before / total;
        double best = std::numeric_limits<double>::infinity();
        // Room for one piece in each cue still to come.
        for (std::size_t g = cuts[k - 1] + 1; g + (cues - k) <= count; ++g) {
            const double cost = std::abs(at[g] - target) - (pieces[g - 1].ends_with_punctuation ? pull : 0);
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
    const std::string plain = remove_tags(text);
    const std::string_view rest = drop_trailing(plain, skipped);
    if (rest.empty()) return false;
    std::size_t start = 0;
    return is_in(kEndMarks, code_points::last(rest, start));
}

bool begins_with_dash(std::string_view text) {
    const std::string plain = remove_tags(text);
    const std::string_view rest = drop_leading_spaces(plain);
    if (rest.empty()) return false;
    return code_points::is_dash(code_points::decode_at(rest, 0, code_points::length_at(rest, 0)));
}

std::optional<long long> pause_between(std::string_view timing, std::string_view next_timing) {
    constexpr std::string_view kArrow = " --> ";
    constexpr std::size_t kTimeLength = 12;
    if (timing.size() != 2 * kTimeLength + kArrow.size() || timing.substr(kTimeLength, kArrow.size()) != kArrow ||
        next_timing.size() != timing.size() || next_timing.substr(kTimeLength, kArrow.size()) != kArrow)
        return std::nullopt;
    const auto end = time_at(timing, kTimeLength + kArrow.size());
    const auto next_start = time_at(next_timing, 0);
    if (!end || !next_start || !time_at(timing, 0) || !time_at(next_timing, kTimeLength + kArrow.size()))
        return std::nullopt;
    return *next_start - *end;
}

bool continues_into(const subtitles::Subtitle& cue, const subtitles::Subtitle& next) {
    if (ends_sentence(cue.text)) return false;  // the usual case first
    const auto pause = pause_between(cue.timestamp, next.timestamp);
    return pause && *pause <= kLongestPauseMs && !begins_with_dash(next.text) && !is_blank(cue.text) &&
           !is_blank(next.text);
}

std::vector<std::size_t> group_sentences(const std::vector<subtitles::Subtitle>& cues) {
    std::vector<std::size_t> groups;
    for (std::size_t first = 0; first < cues.size();) {
        std::size_t count = 1;
        while (count + 1 < kGroupCueLimit && first + count < cues.size() &&
               continues_into(cues[first + count - 1], cues[first + count]))
            ++count;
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
    const std::string plain = remove_tags(text);
    const std::string_view trimmed = drop_trailing(drop_leading_spaces(plain), kSpaces);
    return std::max<std::size_t>(1, code_points::count(trimmed));
}

std::vector<std::string> share_translation(std::string_view translation, const std::vector<std::size_t>& weights) {
    const std::vector<Piece> pieces = cut_into_pieces(translation);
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

}  // namespace translation
