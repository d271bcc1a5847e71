// A server that limits the length of a text: a longer one goes in pieces that
// each fit, and their translations are joined back in order.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

// A character alone (a letter and its accents) is longer than the server's limit: no cut can make it fit. French
// message.
class WordOverLimit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The length of a text as a server counts it: in code points (a stray byte counts one).
std::size_t text_length(std::string_view text);

// A stretch of markup in a text, which no cut may go through: a tag ("<i>",
// "<font color=red>", see markup::markup_length), a "{\...}" block of
// override codes, a character reference ("&amp;", "&#233;").
struct MarkupSpan {
    std::size_t begin = 0;  // bytes
    std::size_t end = 0;
};
std::vector<MarkupSpan> markup_spans(std::string_view text);

// Whether the text holds a letter or a digit outside its markup: something a
// server could translate. A cue without one ("", "<i></i>", "{\an8}", "- ",
// "♪") is not sent.
bool has_words(std::string_view text);

struct TextPieces {
    std::vector<std::string> pieces;  // in order, each at most the limit long, with no space at either end
    // joints[i] goes between the translations of pieces i and i + 1: "\n", " ", or "" inside a word.
    std::vector<std::string> joints;
    std::vector<bool> as_they_are;  // one per piece: without a word, it is not sent and stays as it is
    bool inside_sentences = false;  // cut between words or characters, not only between sentences or lines
};

// The text in pieces of at most `limit` code points: cut at the end of a
// sentence where that is enough, else at a line break, else between words
// (ICU's rules for `language`, those that subtitles allow first), else, in a
// word longer than the limit (a URL, words tied by "\h"), between characters,
// packing as much into each piece as fits; never inside markup (markup_spans).
// A piece without a word goes with a neighbour where they fit together, or
// else stays as it is (`as_they_are`).
// A text that fits is one piece, as it is. Throws WordOverLimit when a character
// or a tag alone does not fit.
TextPieces cut_to_limit(std::string_view text, std::size_t limit, std::string_view language = {});

// The translations of the pieces, joined as the pieces were.
std::string join_pieces(const std::vector<std::string>& translations, const std::vector<std::string>& joints);

}  // namespace layout
