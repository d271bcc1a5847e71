#include "layout/break_points.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "markup/markup_like.hpp"
#include "utf8/utf8.hpp"

namespace layout::break_points {

namespace {

// ICU's iterators for one language. They are not thread-safe, so each thread
// keeps its own, made once per language: making one costs far more than using it.
struct Iterators {
    std::unique_ptr<icu::BreakIterator> line;
    std::unique_ptr<icu::BreakIterator> word;
    std::unique_ptr<icu::BreakIterator> character;
    std::unique_ptr<icu::BreakIterator> sentence;
};

icu::Locale locale_of(std::string_view language) {
    if (language.empty()) return icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale =
        icu::Locale::forLanguageTag(icu::StringPiece(language.data(), static_cast<int32_t>(language.size())), status);
    return U_FAILURE(status) || locale.isBogus() ? icu::Locale::getRoot() : locale;
}

Iterators& iterators_for(std::string_view language) {
    constexpr std::size_t kLanguagesKept = 16;
    thread_local std::map<std::string, Iterators, std::less<>> cache;
    if (const auto found = cache.find(language); found != cache.end()) return found->second;
    if (cache.size() >= kLanguagesKept) cache.clear();
    const icu::Locale locale = locale_of(language);
    UErrorCode status = U_ZERO_ERROR;
    Iterators made;
    made.line.reset(icu::BreakIterator::createLineInstance(locale, status));
    made.word.reset(icu::BreakIterator::createWordInstance(locale, status));
    made.character.reset(icu::BreakIterator::createCharacterInstance(locale, status));
    made.sentence.reset(icu::BreakIterator::createSentenceInstance(locale, status));
    if (U_FAILURE(status) || !made.line || !made.word || !made.character || !made.sentence)
        throw std::runtime_error(std::string("Les règles de coupure du texte d'ICU sont introuvables (") +
                                 u_errorName(status) + ").");
    return cache.emplace(std::string(language), std::move(made)).first->second;
}

// The text in UTF-16 for ICU, with the byte where each unit's code point
// starts (and the text's length after the last). Each byte that starts no
// well-formed sequence is one U+FFFD, so every cut ICU finds falls between whole sequences of the bytes.
struct Utf16 {
    std::u16string units;
    std::vector<std::uint32_t> byte_at;
};

Utf16 to_utf16(std::string_view text) {
    Utf16 out;
    out.units.reserve(text.size());
    out.byte_at.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8::length_at(text, pos);
        const char32_t c = utf8::decode_at(text, pos, length);
        if (c < 0x10000) {
            out.units.push_back(static_cast<char16_t>(c));
            out.byte_at.push_back(static_cast<std::uint32_t>(pos));
        } else {
            out.units.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
            out.byte_at.insert(out.byte_at.end(), 2, static_cast<std::uint32_t>(pos));
        }
        pos += length;
    }
    out.byte_at.push_back(static_cast<std::uint32_t>(text.size()));
    return out;
}

// The boundaries that `iterator` finds in the text, in UTF-16 units.
std::vector<std::int32_t> boundaries(icu::BreakIterator& iterator, const std::u16string& units) {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUTextPointer text(utext_openUChars(nullptr, units.data(), static_cast<int64_t>(units.size()), &status));
    iterator.setText(text.getAlias(), status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("Découpage du texte impossible : ") + u_errorName(status));
    std::vector<std::int32_t> found;
    for (std::int32_t b = iterator.first(); b != icu::BreakIterator::DONE; b = iterator.next()) found.push_back(b);
    iterator.setText(icu::UnicodeString());  // lets go of `units`
    return found;
}

bool ascii_only(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

std::size_t cluster_width(UChar32 first) {
    if (U_GET_GC_MASK(first) & (U_GC_MN_MASK | U_GC_ME_MASK | U_GC_CF_MASK)) return 0;
    const int width = u_getIntPropertyValue(first, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

UChar32 code_point_at(const std::u16string& units, std::int32_t i) {
    UChar32 c = 0;
    U16_GET(units.data(), 0, i, static_cast<std::int32_t>(units.size()), c);
    return c;
}

// width_before[i]: the display width of the clusters that start before unit i.
std::vector<std::uint32_t> widths_before(const std::u16string& units, bool ascii) {
    std::vector<std::uint32_t> before(units.size() + 1, 0);
    if (ascii) {
        for (std::size_t i = 0; i <= units.size(); ++i) before[i] = static_cast<std::uint32_t>(i);
        return before;
    }
    const std::vector<std::int32_t> clusters = boundaries(*iterators_for("").character, units);
    for (std::size_t k = 0; k + 1 < clusters.size(); ++k) {
        const std::uint32_t at_start = before[clusters[k]];
        std::fill(before.begin() + clusters[k] + 1, before.begin() + clusters[k + 1] + 1,
                  at_start + static_cast<std::uint32_t>(cluster_width(code_point_at(units, clusters[k]))));
    }
    return before;
}

UChar32 code_point_before(const std::u16string& units, std::int32_t i) {
    UChar32 c = 0;
    U16_PREV(units.data(), 0, i, c);
    return c;
}

bool is_whitespace(UChar32 c) { return u_isWhitespace(c); }

bool is_in(std::u32string_view set, UChar32 c) {
    return set.find(static_cast<char32_t>(c)) != std::u32string_view::npos;
}

// What may not begin a line, nor a cue: closing punctuation, the marks that
// follow a word, the small kana and marks of Japanese; what extends the
// grapheme cluster before it (a combining mark, a joiner).
constexpr std::u32string_view kNoStart =
    U"?!:;,.%…‼⁇⁈⁉‥、。，．！？：；」』】〕〉》〗〙”’・ー～ゝゞヽヾ々"
    U"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ\u3099\u309A\u309B\u309C";
// What may not end one: opening punctuation, and Spanish's opening marks.
constexpr std::u32string_view kNoEnd = U"¿¡([{（［｛「『【〔〈《〖〘";

bool no_start(UChar32 c) {
    if (is_in(kNoStart, c) || (U_GET_GC_MASK(c) & U_GC_PE_MASK) != 0) return true;
    const int cluster = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return cluster == U_GCB_EXTEND || cluster == U_GCB_ZWJ || cluster == U_GCB_SPACING_MARK;
}
bool no_end(UChar32 c) { return is_in(kNoEnd, c) || (U_GET_GC_MASK(c) & U_GC_PS_MASK) != 0; }

// Languages whose » opens a quotation and « closes it.
bool reversed_guillemets(std::string_view language) {
    const std::string_view primary = language.substr(0, language.find_first_of("-_"));
    for (const std::string_view code : {"de", "da", "cs", "sk", "sl", "hr"})
        if (primary == code) return true;
    return false;
}

// Whether a mark that stands alone opens what follows it.
bool opens(UChar32 c, bool reversed) {
    if (c == U'«' || c == U'‹') return !reversed;
    if (c == U'»' || c == U'›') return reversed;
    return is_in(kNoEnd, c) || markup::is_dash(static_cast<char32_t>(c)) ||
           (U_GET_GC_MASK(c) & (U_GC_PS_MASK | U_GC_PI_MASK)) != 0;
}

// Written without spaces between words, or wide: there a cut needs no space.
bool unspaced(UChar32 c) {
    const int lb = u_getIntPropertyValue(c, UCHAR_LINE_BREAK);
    if (lb == U_LB_H2 || lb == U_LB_H3 || lb == U_LB_JL || lb == U_LB_JV || lb == U_LB_JT) return false;  // Korean
    if (lb == U_LB_IDEOGRAPHIC || lb == U_LB_COMPLEX_CONTEXT || lb == U_LB_CONDITIONAL_JAPANESE_STARTER) return true;
    const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

// An ideograph or kana letter, between two of which ICU's line rules cut anywhere.
bool ideograph(UChar32 c) {
    const int lb = u_getIntPropertyValue(c, UCHAR_LINE_BREAK);
    return (lb == U_LB_IDEOGRAPHIC || lb == U_LB_CONDITIONAL_JAPANESE_STARTER) && (U_GET_GC_MASK(c) & U_GC_L_MASK);
}

bool has_word(const std::u16string& units, std::int32_t begin, std::int32_t end) {
    for (std::int32_t i = begin; i < end;) {
        UChar32 c = 0;
        U16_NEXT(units.data(), i, end, c);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_S_MASK)) return true;
    }
    return false;
}

// A segment in UTF-16 units while the cuts are decided.
struct Span {
    std::int32_t begin = 0;
    std::int32_t end = 0;
    std::int32_t space_end = 0;
    bool cut_before = false;
    bool has_word = false;
};

// The stretches between line-break opportunities, each with the whitespace
// after it; whitespace alone goes with the stretch before it, or, at the
// start, goes.
std::vector<Span> spans_between(const std::u16string& units, const std::vector<std::int32_t>& cuts) {
    std::vector<Span> spans;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        std::int32_t end = cuts[k + 1];
        while (end > cuts[k]) {
            const UChar32 c = code_point_before(units, end);
            if (!is_whitespace(c)) break;
            end -= U16_LENGTH(c);
        }
        if (end == cuts[k]) {
            if (!spans.empty()) spans.back().space_end = cuts[k + 1];
            continue;
        }
        spans.push_back({cuts[k], end, cuts[k + 1], !spans.empty(), has_word(units, cuts[k], end)});
    }
    return spans;
}

// Whether the cut between two stretches is one that subtitles allow.
class CutRules {
public:
    CutRules(const std::u16string& units, std::string_view language) : units_(units), language_(language) {}

    bool allowed(const Span& before, const Span& after) {
        const UChar32 last = code_point_before(units_, before.end);
        const UChar32 first = code_point_at(units_, after.begin);
        if (no_start(first) || no_end(last)) return false;
        if (before.end - before.begin == U16_LENGTH(last) && markup::is_dash(static_cast<char32_t>(last))) return false;
        if (before.space_end > before.end) return true;
        if (!unspaced(last) && !unspaced(first)) return false;
        return !ideograph(last) || !ideograph(first) || word_boundary(after.begin);
    }

private:
    bool word_boundary(std::int32_t at) {
        if (words_.empty()) words_ = boundaries(*iterators_for(language_).word, units_);
        return std::binary_search(words_.begin(), words_.end(), at);
    }

    const std::u16string& units_;
    std::string_view language_;
    std::vector<std::int32_t> words_;
};

// Whether the stretches from `i` to the next cut hold more than punctuation.
bool next_run_has_word(const std::vector<Span>& spans, std::size_t i) {
    for (std::size_t j = i; j < spans.size() && (j == i || !spans[j].cut_before); ++j)
        if (spans[j].has_word) return true;
    return false;
}

// A stretch of punctuation alone goes with the one after it if it opens it
// (« ¿ a dash...) or is first, else with the one before; then every run of
// stretches between two cuts holds more than punctuation. A text of
// punctuation alone keeps its cuts.
void keep_words_together(std::vector<Span>& spans, const std::u16string& units, bool reversed) {
    if (std::none_of(spans.begin(), spans.end(), [](const Span& s) { return s.has_word; })) return;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].has_word) continue;
        if (i == 0 || opens(code_point_before(units, spans[i].end), reversed)) {
            if (i + 1 < spans.size()) spans[i + 1].cut_before = false;
        } else {
            spans[i].cut_before = false;
        }
    }
    bool run_has_word = !spans.empty() && spans[0].has_word;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].cut_before && run_has_word && next_run_has_word(spans, i)) {
            run_has_word = spans[i].has_word;
            continue;
        }
        spans[i].cut_before = false;
        run_has_word = run_has_word || spans[i].has_word;
    }
}

}  // namespace

std::size_t display_width(std::string_view text) {
    if (ascii_only(text)) return text.size();
    const Utf16 utf16 = to_utf16(text);
    return widths_before(utf16.units, false).back();
}

std::vector<Stretch> stretches(std::string_view text, std::string_view language) {
    if (text.empty()) return {};
    const Utf16 utf16 = to_utf16(text);
    const std::u16string& units = utf16.units;
    std::vector<Span> spans = spans_between(units, boundaries(*iterators_for(language).line, units));
    CutRules rules(units, language);
    for (std::size_t i = 1; i < spans.size(); ++i) spans[i].cut_before = rules.allowed(spans[i - 1], spans[i]);
    keep_words_together(spans, units, reversed_guillemets(language));
    const std::vector<std::uint32_t> width = widths_before(units, ascii_only(text));
    std::vector<Stretch> out;
    out.reserve(spans.size());
    for (const Span& s : spans)
        out.push_back({utf16.byte_at[s.begin], utf16.byte_at[s.end], utf16.byte_at[s.space_end],
                       width[s.end] - width[s.begin], width[s.space_end] - width[s.end], s.cut_before, s.has_word});
    return out;
}

namespace {

// The bytes where `iterator` finds a boundary inside the text.
std::vector<std::size_t> inner_boundaries(std::string_view text, icu::BreakIterator& iterator) {
    if (text.empty()) return {};
    const Utf16 utf16 = to_utf16(text);
    std::vector<std::size_t> starts;
    for (const std::int32_t b : boundaries(iterator, utf16.units))
        if (b > 0 && static_cast<std::size_t>(b) < utf16.units.size()) starts.push_back(utf16.byte_at[b]);
    return starts;
}

}  // namespace

std::vector<std::size_t> sentence_starts(std::string_view text, std::string_view language) {
    return inner_boundaries(text, *iterators_for(language).sentence);
}

std::vector<std::size_t> cluster_starts(std::string_view text) {
    return inner_boundaries(text, *iterators_for("").character);
}

WordShape word_shape(std::string_view word) {
    WordShape shape;
    std::size_t letters = 0;
    std::size_t dots = 0;
    bool all_lowercase = true;
    for (std::size_t pos = 0; pos < word.size();) {
        const std::size_t length = utf8::length_at(word, pos);
        const auto c = static_cast<UChar32>(utf8::decode_at(word, pos, length));
        pos += length;
        if (c == U'.') ++dots;
        if (!u_isalpha(c)) {
            all_lowercase = all_lowercase && letters == 0;  // "l'" or "«de" are not short words
            continue;
        }
        if (letters++ == 0) shape.capitalised = u_isupper(c) || u_istitle(c);
        all_lowercase = all_lowercase && u_islower(c);
    }
    shape.short_lowercase = letters > 0 && letters <= 3 && all_lowercase;
    shape.initials = shape.capitalised && word.ends_with('.') && (letters <= 2 || dots >= 2);
    return shape;
}

bool ends_clause(std::string_view text) {
    std::size_t start = 0;
    const auto c = static_cast<UChar32>(utf8::last(text, start));
    return (U_GET_GC_MASK(c) & U_GC_P_MASK & ~(U_GC_PD_MASK | U_GC_PS_MASK)) != 0 && c != U'¿' && c != U'¡';
}

}  // namespace layout::break_points
