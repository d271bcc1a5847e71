// Cleaning of what translation servers hand back as cue text: control
// characters, empty lines, markup alone, timing lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server {

// Whether the text shows nothing once every markup-like "<...>" is taken out
// (markup::markup_length):
// spaces and invisible characters alone, or nothing.
bool shows_only_markup(std::string_view text);

// Makes a text fit to be written as cue text, so that no reader ends the cue
// early or takes anything for a command:
// - CR LF, CR, U+0085, U+2028 and U+2029 become LF; a tab becomes a space;
// - other control characters (C0, DEL, C1) go;
// - lines holding only white space (Unicode spaces and the invisible U+180E,
//   U+200B, U+2060 and U+FEFF included) go, and so do empty lines and LF at
//   either end.
// Spaces within a line stay. Never longer than `text`.
std::string clean_text(std::string_view text);

// The first line of `text` that reads as a SubRip timing line
// (subtitles::reads_as_timing_line): readers would take it for the start of a new cue.
std::optional<std::string_view> find_timing_line(std::string_view text);

}  // namespace server
