// The text of a WebVTT cue: its markup taken off around the whole cue and each
// line, the texts to translate with their character references decoded, and
// translations written back so that they show as written. Internal to subtitles/.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace subtitles::vtt {

// An opening tag and its closing one ("" when the file leaves it out) around a cue or a line.
struct Wrapper {
    std::string open;
    std::string close;

    bool operator==(const Wrapper&) const = default;
};

// Consecutive lines of a cue with the same wrappers: one text to translate.
struct Run {
    std::vector<Wrapper> wrappers;  // around each of its lines, outermost first
    // The wrappers have no closing tag (a turn: "<v A>" and the lines after it
    // without tags): they are written once, before the first line.
    bool once = false;
    // Its lines as written, wrappers included, separated by their own line ends: where
    // they are in the cue's text (a film has many runs, and the file's text is kept).
    std::size_t original_start = 0;
    std::size_t original_end = 0;
    std::string line_end;  // the line end after its last line ("" for the cue's last run)
    std::string text;      // what is sent ("" when it shows nothing: no unit)
    std::string voice;     // the name of the innermost <v> around it, cue wrappers included
    // The tags of its text as written, and the closing tag of each: a `<` of a
    // translation starts a tag only where it starts one of these.
    std::set<std::string, std::less<>> tags;
    // Its text holds "<" as a letter (decoded from "&lt;"), not as the start of one of its tags.
    bool lt_as_text = false;
    // Its text is its lines as written, byte for byte: a frame may then drop `text` and read them there.
    bool text_as_written = false;
};

// A cue's text taken apart.
struct CueText {
    std::string open;   // the cue wrappers' opening tags, as written
    std::string close;  // their closing tags (and the spaces around them), as written
    std::vector<Run> runs;
};

// Takes a cue's text (its lines with their own line ends between them, the
// last one without) apart. Lines are joined by `join` in a run's text.
CueText take_apart(std::string_view text, char join);

// The run written back with `translation`: each line of it (LF-separated, empty
// lines dropped) with the run's wrappers, characters that would be read as
// markup or as a line end written as character references; tags that the
// source did not have are left out, unless it holds "<" as a letter
// (`lt_as_text`: then they are written as letters).
std::string write_run(const Run& run, std::string_view translation, std::string_view line_end);

// The text with its character references decoded and its timestamp tags
// dropped, tags kept as written; `tags` gets them, `shown` the text outside them,
// and `letters_lt`, when given, where the text holds a "<" that is a letter.
std::string decode_line(std::string_view line, std::set<std::string, std::less<>>& tags, std::string& shown,
                        std::vector<std::size_t>* letters_lt = nullptr);

// The text written for WebVTT: `&`, `<`, `>`, U+00A0, U+200E and U+200F as
// character references, but for the tags listed; NUL as U+FFFD. When
// `drops_others`, other markup-like tags (markup::markup_length) are left out.
std::string encode_line(std::string_view line, const std::set<std::string, std::less<>>& tags,
                        bool drops_others = false);

}  // namespace subtitles::vtt
