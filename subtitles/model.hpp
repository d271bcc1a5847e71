// A subtitle file as the readers give it and the writers take it back, whatever
// its format: the texts to translate, and what the format keeps around them.
// The readers build it; read_document and write_document (document.hpp) choose
// the reader.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "subtitles/subtitle.hpp"

namespace subtitles {

enum class Format { srt, vtt, ass };

// A file that cannot be read in its format: text that is not UTF-8, a WebVTT
// file without its header, an ASS file without the Format line of its events.
// The message is in French and says what to do about it.
class SubtitleReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A line of the file: where and what.
struct UntakenLine {
    std::size_t number;   // 1-based line number in the file
    std::string content;  // that line, without its line end (its first 1024 bytes if longer)
};

// What the lenient reading would make of a file that the default one leaves partly unread.
struct LenientForecast {
    std::size_t cues = 0;
    bool whole = false;  // it would read the file whole
};

// Takes a file's text in pieces, in order, as it is written.
using TextSink = std::function<void(std::string_view)>;

// What a writer needs beyond the texts to give a file back in its format.
class Frame {
public:
    virtual ~Frame() = default;
    // The file's text with these cues: the document's own, in the same number
    // and order, only their texts changed (lines separated by LF).
    std::string write(const std::vector<Subtitle>& cues) const;
    // The same text given to `sink` in pieces of about kWrittenPiece bytes: a
    // film is written without its whole text in memory.
    virtual void write_to(const std::vector<Subtitle>& cues, const TextSink& sink) const = 0;
    // Whether a line of text that reads as a SubRip timing line would start a new
    // cue once written: the texts must then be refused before writing.
    virtual bool timing_lines_start_cues() const { return false; }
};

// The size of the pieces that Frame::write_to gives at a time (the last one may be smaller, any may be larger).
constexpr std::size_t kWrittenPiece = 1 << 20;

// Text written piece by piece: `out` is given to the sink once it holds kWrittenPiece bytes.
void give_when_full(std::string& out, const TextSink& sink);

struct Document {
    Format format = Format::srt;
    std::vector<Subtitle> subtitles;     // the texts to translate, in file order
    std::shared_ptr<const Frame> frame;  // set by every reader

    // What the reading left aside (SubRip; in WebVTT, the text of cues whose timing line is refused).
    std::optional<UntakenLine> first_untaken;  // set when text outside the cues would be lost
    // Lines shaped like a timing line ("00:01:02,345 --> 00:01:04,567", or a variant of it)
    // that start no cue read: skipped, or taken into the text of another cue.
    std::size_t unread_timing_lines = 0;
    std::optional<UntakenLine> first_unread_timing_line;
    std::optional<LenientForecast> lenient;  // default reading of a file not read whole only

    // Every line of the file is in a cue, and every timing line starts one.
    bool whole() const { return !first_untaken && unread_timing_lines == 0; }
};

struct ReadOptions {
    // Also reads the usual variants of SubRip (see parse_srt_text) and of WebVTT timestamps (see read_vtt).
    bool lenient = false;
    // A cue's lines (and, leniently read, its paragraphs) joined with LF instead of a space.
    bool line_breaks = false;
    // The caller has found the text well-formed UTF-8: it is not checked again.
    bool checked_utf8 = false;
};

// No subtitle holds more text than this: a "cue" longer is a damaged file (a
// missing blank line, a whole script on one line), and its translation would
// take many times its size in memory and one enormous request.
constexpr std::size_t kLongestCueText = 64 * 1024;

// Throws SubtitleReadError, naming the line where the cue starts (1-based),
// when its text of `bytes` bytes is longer than kLongestCueText. The readers
// call it before they copy the text.
void check_cue_length(std::size_t bytes, std::size_t line_number);

// The format of a file, by its name's extension (".srt", ".vtt" or ".webvtt", ".ass" or ".ssa"), whatever
// the case of its letters ("Film.SRT" is SubRip).
std::optional<Format> format_of(std::string_view file_name);

// The extensions of a format's files, in lower case: ".srt"; ".vtt" and ".webvtt"; ".ass" and ".ssa".
std::vector<std::string_view> extensions_of(Format format);

// "srt", "vtt" or "ass": the format's name in --formats.
std::string_view format_name(Format format);

// Whether a file of this format may be in another encoding than UTF-8 (WebVTT may not).
bool may_be_legacy_encoded(Format format);

// Throws SubtitleReadError when the text is not well-formed UTF-8, unless
// options.checked_utf8 says so already. The message is utf8::not_utf8_message's
// alone: what to do depends on what the caller knows of the bytes.
void check_utf8(std::string_view text, const ReadOptions& options);

// Whether a translation gives back the text as read: the same text, or the same
// with its lines joined by single spaces, as a cue's lines are sent once its
// markup is taken off. A frame then writes the text's original bytes.
bool unchanged_text(std::string_view translation, std::string_view read);

}  // namespace subtitles
