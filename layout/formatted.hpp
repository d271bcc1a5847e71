// The layout of a cue whose markup is kept: its lines broken and its
// translation shared over cues with the tags left out of the measure and put
// back beside the characters they stood by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "markup/formatting.hpp"

namespace layout {

// break_lines over what the text shows: its markup-like tags (markup::markup_length),
// of any name, count for nothing and stay beside the characters they stood by.
// The text is a translation as clean_text leaves it.
std::string break_lines_over_markup(std::string_view text, std::size_t max_line_length, std::string_view language);

// A cue that speakers_of took apart, with `texts`, the translations of its
// segments: each on a line of its own after its dash, broken by break_lines past `max_line_length` (0: never).
std::string put_speakers_together(const markup::CueMarkup& markup, const std::vector<std::string>& texts,
                                  std::size_t max_line_length, std::string_view language = {});

// The cue's text with its markup put back around `texts`, the translations of
// its segments (tags well-formed and balanced, see repair_tags). A line wider
// than `max_line_length` (0: no limit; display width, see break_lines), tags
// and {...} blocks not counted, is broken by break_lines; each line gets its segment's wrappers,
// the first one its dash, and tags open at the end of a line are closed there
// and opened again on the next.
std::string put_together(const markup::CueMarkup& markup, const std::vector<std::string>& texts,
                         std::size_t max_line_length, std::string_view language = {});

// Shares the translation of a group of segments (tags well-formed and balanced)
// over them by share_translation, tags left out of the weighing and put back
// where their words went, closed at the end of a share and opened again at the
// start of the next.
std::vector<std::string> share_formatted(std::string_view translation, const std::vector<std::size_t>& weights,
                                         std::string_view language = {});

}  // namespace layout
