// Where a translated text may be cut, into lines or between cues, and how wide
// it shows: the Unicode line-breaking rules (ICU's line BreakIterator for the
// target language, with its dictionaries for Thai, Lao, Khmer and Burmese),
// made stricter where subtitles need it, and the display width of grapheme
// clusters.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace layout::break_points {

// The display width of the text: one per grapheme cluster (a letter and its
// combining marks count one), two for a wide or full-width one (CJK, kana,
// Hangul, most emoji), nothing for a cluster of format characters alone.
std::size_t display_width(std::string_view text);

// A stretch of text between two places where it may be cut; the whitespace
// after it belongs to it.
struct Stretch {
    std::size_t begin = 0;        // bytes of the text
    std::size_t end = 0;          // the end of its text, the whitespace after it left out
    std::size_t space_end = 0;    // the end of that whitespace
    std::size_t width = 0;        // display width of [begin, end)
    std::size_t space_width = 0;  // display width of [end, space_end)
    bool cut_before = false;      // the text may be cut between the stretch before and this one
    bool has_word = false;        // holds more than punctuation: a letter, a digit, a symbol (♪, U+FFFD...)
};

// The text cut at every line-break opportunity of `language` (a tag such as
// "fr" or "pt-BR"; unknown or empty: the rules common to all languages), the
// whitespace at its start left out. `cut_before` is false where the cut is one
// that subtitles avoid:
// - before a mark that may not begin a line (? ! : ; , . » ) and their CJK
//   forms, a combining mark) and after one that may not end it (« ( ¿ ¡ and
//   their CJK forms; German's » and « the other way round);
// - after a dash that stands alone, the mark of a speaker;
// - inside a word that has no space in it, such as "ba-da" or "and/or": where
//   nothing is wide or written without spaces on either side (Chinese,
//   Japanese, Thai...), and, between two ideographs or kana, where ICU's word
//   boundaries see no word end;
// - next to a stretch of punctuation alone, which goes with a neighbour (the
//   one after it if it opens, or has none before it): once these cuts are
//   gone, every stretch between two cuts holds more than punctuation, if the
//   text does.
std::vector<Stretch> stretches(std::string_view text, std::string_view language);

// The bytes where a sentence of the text begins, after the first: ICU's
// sentence boundaries for `language`.
std::vector<std::size_t> sentence_starts(std::string_view text, std::string_view language);

// The bytes where a grapheme cluster of the text begins, after the first.
std::vector<std::size_t> cluster_starts(std::string_view text);

// The shape of a word, for the places that a cut between words should avoid.
struct WordShape {
    bool capitalised = false;      // its first letter is a capital
    bool short_lowercase = false;  // three lowercase letters or fewer: "de", "la", "the"
    bool initials = false;         // "T.C.", "J.", "Mr.": a capitalised abbreviation, which a name follows
};
WordShape word_shape(std::string_view word);

// Whether the text ends with punctuation that closes a clause: . , ? ! » 。
// and the like, not a dash nor an opening mark.
bool ends_clause(std::string_view text);

}  // namespace layout::break_points
