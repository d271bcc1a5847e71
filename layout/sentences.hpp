// Sentences spread over several cues: which consecutive cues go to the server
// as one request, and how the translation of such a group is shared back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "subtitles/subtitle.hpp"

namespace layout {

// A group holds fewer cues than this.
constexpr std::size_t kGroupCueLimit = 4;
// Cues further apart than this are never joined.
constexpr long long kLongestPauseMs = 2000;

// True when the text, tags removed and the spaces, closing quotes and closing
// brackets at its end passed over, ends with . ! ? … ; : ♪ 。 ！ or ？.
bool ends_sentence(std::string_view text);

// True when the text, tags removed and leading spaces passed over, begins with
// a dash (- – —), the mark of a new speaker.
bool begins_with_dash(std::string_view text);

// The milliseconds from the end time of one timing line
// ("HH:MM:SS,mmm --> HH:MM:SS,mmm") to the start time of another, negative
// when they overlap; nothing when either cannot be read.
std::optional<long long> pause_between(std::string_view timing, std::string_view next_timing);

// Whether the sentence of `cue` goes on in `next`, the cue after it: it does
// not end its sentence, `next` does not begin with a dash, at most 2 s separate
// them, both have one voice, both hold a word (see has_words: a cue without one stands alone),
// neither holds what looks like a tag as text (Subtitle::tags_are_text), and
// neither stands alone or is kept as read (Subtitle::stands_alone, Subtitle::kept).
bool continues_into(const subtitles::Subtitle& cue, const subtitles::Subtitle& next);

// The number of cues of each group, in file order; they add up to the number
// of cues. A group ends where the sentence does not go on, at three cues, or
// where its text, joined by join_texts, would pass `limit` characters (the
// server's limit; 0 for none).
std::vector<std::size_t> group_sentences(const std::vector<subtitles::Subtitle>& cues, std::size_t limit = 0);

// A group's text for the server: the cues' texts joined by one space.
std::string join_texts(const std::vector<subtitles::Subtitle>& cues, std::size_t first, std::size_t count);

// What a cue weighs when a group's translation is shared back: the display
// width of its text (see break_points::display_width), tags and the spaces at
// either end left out, and at least one.
std::size_t source_length(std::string_view text);

// Shares the translation of a group over its cues, whose source lengths are
// `weights`: its line breaks become spaces, and its pieces go to the cues in
// order, each cue's share of the text in proportion to its weight. A piece is
// what lies between two places where the rules of `language` let a line break
// (see break_points::stretches): a word with the punctuation around it, or in a
// script written without spaces (Chinese, Japanese, Thai...) what ICU takes for
// a word; no piece is cut, lost, repeated or moved, and no piece holds
// punctuation alone if the text holds more (a letter, a digit, a symbol).
// Every cue gets at least one piece while pieces remain, so no cue is left
// empty or with punctuation alone. Near the proportional point, a cut after
// punctuation is preferred, then one before a dash or an opening mark; a cut
// after a short lowercase word ("de", "the") or between two capitalised words
// (a name: "Santa Fe") is avoided. The spaces where the text is cut go; those
// inside a cue's share stay.
std::vector<std::string> share_translation(std::string_view translation, const std::vector<std::size_t>& weights,
                                           std::string_view language = {});

}  // namespace layout
