#include "subtitles/vtt.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "markup/markup_like.hpp"
#include "subtitles/kept_text.hpp"
#include "subtitles/lines.hpp"
#include "subtitles/text_scan.hpp"
#include "subtitles/vtt_cue_text.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {

namespace {

// A line of the file: its content [start, end), its line end after it, up to the next line's
// start. A film has many lines: their places are counted in 32 bits (see kLongestVttText).
struct SourceLine {
    std::uint32_t start;
    std::uint32_t end;
};

constexpr std::size_t kLongestVttText = std::numeric_limits<std::uint32_t>::max();

// The lines of the text; LF, CR LF and a lone CR end a line, as in every WebVTT reader.
std::vector<SourceLine> split_lines(std::string_view text) {
    std::vector<SourceLine> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
        start = end;
        if (start < text.size()) start += text.substr(start, 2) == "\r\n" ? 2 : 1;
    }
    return lines;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\f'; }

void skip_spaces(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && is_space(line[pos])) ++pos;
}

// The ASCII digits at `pos`, their count in `count`; the value stops growing past nine of them.
long long digits_at(std::string_view line, std::size_t& pos, std::size_t& count) {
    long long value = 0;
    count = 0;
    for (; pos < line.size() && is_digit(line[pos]); ++pos, ++count)
        if (count < 9) value = value * 10 + (line[pos] - '0');
    return value;
}

// The fraction of a timestamp at `pos`, in milliseconds: a full stop and three digits. Read
// leniently, it may follow a comma, have one to three digits or be left out (0).
std::optional<long long> fraction_at(std::string_view line, std::size_t& pos, bool lenient) {
    const bool separator = pos < line.size() && (line[pos] == '.' || (lenient && line[pos] == ','));
    if (!separator) return lenient ? std::optional<long long>(0) : std::nullopt;
    ++pos;
    std::size_t count = 0;
    const long long fraction = digits_at(line, pos, count);
    if (lenient && count > 0 && count < 3) return fraction * (count == 1 ? 100 : 10);
    if (count != 3) return std::nullopt;
    return fraction;
}

// A WebVTT timestamp, [hh...:]mm:ss.ttt, in milliseconds. Read leniently, the
// fraction may also follow a comma, have one to three digits or be left out.
std::optional<long long> timestamp_at(std::string_view line, std::size_t& pos, bool lenient) {
    std::size_t count = 0;
    if (pos >= line.size() || !is_digit(line[pos])) return std::nullopt;
    long long first = digits_at(line, pos, count);
    const bool hours = count != 2 || first > 59;
    if (pos >= line.size() || line[pos] != ':') return std::nullopt;
    ++pos;
    long long second = digits_at(line, pos, count);
    if (count != 2) return std::nullopt;
    long long third = 0;
    if (hours || (pos < line.size() && line[pos] == ':')) {
        if (pos >= line.size() || line[pos] != ':') return std::nullopt;
        ++pos;
        third = digits_at(line, pos, count);
        if (count != 2) return std::nullopt;
    } else {
        third = second;
        second = first;
        first = 0;
    }
    const std::optional<long long> fraction = fraction_at(line, pos, lenient);
    if (!fraction || second > 59 || third > 59) return std::nullopt;
    return ((first * 60 + second) * 60 + third) * 1000 + *fraction;
}

// The times of a timing line ("start --> end" and the cue settings after).
std::optional<Timing> timing_of(std::string_view line, bool lenient) {
    std::size_t pos = 0;
    skip_spaces(line, pos);
    const auto start = timestamp_at(line, pos, lenient);
    if (!start) return std::nullopt;
    skip_spaces(line, pos);
    if (!line.substr(pos).starts_with("-->")) return std::nullopt;
    pos += 3;
    skip_spaces(line, pos);
    const auto end = timestamp_at(line, pos, lenient);
    if (!end) return std::nullopt;
    return Timing{*start, *end};
}

// "WEBVTT" alone, or followed by a space or a tab and any text.
bool is_header(std::string_view line) {
    return line.starts_with("WEBVTT") && (line.size() == 6 || line[6] == ' ' || line[6] == '\t');
}

// The first line, as a message may quote it: at most 60 bytes, controls shown as U+FFFD.
std::string quoted(std::string_view line) {
    std::string out;
    std::size_t pos = 0;
    while (pos < line.size() && pos < 60) {
        const std::size_t length = utf8::length_at(line, pos);
        if (static_cast<unsigned char>(line[pos]) < 0x20 || line[pos] == 0x7F)
            out += "\xEF\xBF\xBD";
        else
            out += line.substr(pos, length);
        pos += length;
    }
    return pos < line.size() ? out + "…" : out;
}

// A cue's text in the file: a film has many, of 12 bytes each.
struct CueSlot {
    std::uint32_t start;  // of its first text line (see kLongestVttText)
    std::uint32_t end;    // of its last text line's content
    // The bytes of its timing line's line end, just before `start` ("\n", "\r\n" or "\r"): a
    // translation's lines end alike.
    std::uint8_t line_end_size;
    // A plain cue of one line that its text, written as a translation would be, gives back byte for
    // byte: the frame keeps none of its bytes (see written_again).
    bool dropped = false;
    // Its text taken apart is the frame's next (see VttFrame::taken_apart_); a plain cue's (see is_plain)
    // is one unit, its lines as written, and is not kept.
    bool taken_apart = false;
};

// The texts taken apart of the cues that are not plain, in file order.
using TakenApart = std::vector<std::unique_ptr<const vtt::CueText>>;

// A cue's text without markup of any kind, one unit read as written: every such text is written
// back alike, as one run without wrappers or tags.
bool is_plain(const vtt::CueText& text, std::size_t length) {
    if (!text.open.empty() || !text.close.empty() || text.runs.size() != 1) return false;
    const vtt::Run& run = text.runs[0];
    return run.wrappers.empty() && !run.once && run.tags.empty() && !run.lt_as_text && run.text_as_written &&
           run.original_start == 0 && run.original_end == length;
}

// Writes the file back: the bytes outside the cue texts as they are, each cue's
// text as it was unless its translation differs.
class VttFrame : public Frame {
public:
    VttFrame(std::string text, std::vector<CueSlot> slots, TakenApart taken_apart, std::size_t units)
        : text_(std::move(text)), slots_(std::move(slots)), taken_apart_(std::move(taken_apart)), units_(units) {}

    void write_to(const std::vector<Subtitle>& cues, const TextSink& sink) const override {
        if (cues.size() != units_)
            throw std::invalid_argument("WebVTT : le nombre de sous-titres à écrire diffère de celui lu");
        std::string out;
        out.reserve(std::min(text_.size() + text_.size() / 4, kWrittenPiece + kLongestCueText * 4));
        std::size_t pos = 0;
        std::size_t unit = 0;
        auto taken_apart = taken_apart_.begin();
        for (const CueSlot& slot : slots_) {
            out.append(text_, pos, slot.start - pos);
            if (slot.taken_apart)
                write_cue(slot, **taken_apart++, cues, unit, out);
            else if (slot.dropped)
                out += vtt::write_run({}, cues[unit++].text, line_end(slot));
            else
                write_plain(slot, cues[unit++].text, out);
            pos = slot.end;
            give_when_full(out, sink);
        }
        out.append(text_, pos);
        sink(out);
    }

private:
    std::string_view line_end(const CueSlot& slot) const {
        return std::string_view(text_).substr(slot.start - slot.line_end_size, slot.line_end_size);
    }

    // What writing a plain cue's translation needs to know of its source: whether it turned its text around.
    static vtt::Run plain_run(std::string_view read) {
        vtt::Run run;
        if (markup::has_direction_controls(read)) run.text = read;
        return run;
    }

    // A plain cue (see is_plain): its lines as written when its unit is unchanged.
    void write_plain(const CueSlot& slot, const std::string& translation, std::string& out) const {
        const std::string_view read = std::string_view(text_).substr(slot.start, slot.end - slot.start);
        if (unchanged_text(translation, read))
            out += read;
        else
            out += vtt::write_run(plain_run(read), translation, line_end(slot));
    }

    void write_cue(const CueSlot& slot, const vtt::CueText& text, const std::vector<Subtitle>& cues, std::size_t& unit,
                   std::string& out) const {
        out += text.open;
        bool first = true;
        const std::string* separator = nullptr;
        for (const vtt::Run& run : text.runs) {
            std::string piece;
            bool changed = false;
            const std::string_view read = run.text_as_written
                                              ? std::string_view(text_).substr(slot.start + run.original_start,
                                                                               run.original_end - run.original_start)
                                              : std::string_view(run.text);
            if (!read.empty()) {
                changed = !unchanged_text(cues[unit].text, read);  // the unit's text as read
                if (changed) piece = vtt::write_run(run, cues[unit].text, line_end(slot));
                ++unit;
            }
            if (changed && piece.empty()) continue;  // nothing left to show: no line at all
            if (!first) out += separator->empty() ? line_end(slot) : std::string_view(*separator);
            if (changed)
                out += piece;
            else
                out.append(text_, slot.start + run.original_start, run.original_end - run.original_start);
            first = false;
            separator = &run.line_end;
        }
        out += text.close;
    }

    std::string text_;
    std::vector<CueSlot> slots_;
    TakenApart taken_apart_;
    std::size_t units_;  // the runs with text, each a unit read
};

// A plain cue's text that the frame need not keep: one line (its unit is then unchanged only when
// the same, byte for byte), which written as a translation is gives back the same bytes. A plain
// cue's text that turns itself around (direction controls) is not one: a translation's are dropped.
bool written_again(std::string_view read) {
    // Most have no byte that starts a character the writing changes (vtt::encode_line) or a direction
    // control, and show something: it gives them back without being tried.
    static constexpr std::array<bool, 256> kMaybeChanged = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {'<', '>', '&', '\r', '\n', '\0', '\xC2', '\xE2'}) table[c] = true;
        return table;
    }();
    const bool as_is =
        std::none_of(read.begin(), read.end(), [](char c) { return kMaybeChanged[static_cast<unsigned char>(c)]; });
    if (as_is) return !shows_nothing(read);
    return read.find_first_of("\r\n") == std::string_view::npos && vtt::write_run({}, read, "\n") == read;
}

bool has_arrow(std::string_view line) { return line.find("-->") != std::string_view::npos; }

// Reads the blocks of a WebVTT file as its readers do.
class BlockReader {
public:
    BlockReader(std::string_view text, ReadOptions options)
        : text_(text), lines_(split_lines(text)), join_(options.line_breaks ? '\n' : ' '), lenient_(options.lenient) {}

    Document read() {
        Document document;
        document.format = Format::vtt;
        std::size_t i = 1;
        // The header: the lines under "WEBVTT" up to a blank line or a timing line.
        while (i < lines_.size() && !empty(i) && !has_arrow(line(i))) ++i;
        std::size_t rank = 0;
        // No more cues than timing lines, each with its "-->": the lists seldom have to grow and be
        // copied (most cues are one unit), and a file of empty lines reserves nothing (a reservation
        // counts against a limit of the address space, touched or not).
        std::size_t arrows = 0;
        for (std::size_t at = text_.find("-->"); at != std::string_view::npos; at = text_.find("-->", at + 3)) ++arrows;
        slots_.reserve(arrows + 1);
        document.subtitles.reserve(arrows + 1);
        while (i < lines_.size()) {
            if (empty(i)) {
                ++i;
                continue;
            }
            i = read_block(i, document, rank);
        }
        units_ = document.subtitles.size();
        return document;
    }

    // The frame of the document read, over `text`: the text read, taken rather than copied, of which
    // it keeps what it cannot write again from the translations.
    std::shared_ptr<const Frame> frame(std::string text) {
        lines_ = {};
        keep_around(text, slots_, [this](std::size_t i) { return slots_[i].dropped; });
        return std::make_shared<const VttFrame>(std::move(text), std::move(slots_), std::move(taken_apart_), units_);
    }

private:
    std::string_view line(std::size_t i) const {
        return text_.substr(lines_[i].start, lines_[i].end - lines_[i].start);
    }
    bool empty(std::size_t i) const { return lines_[i].start == lines_[i].end; }

    // Reads the block that starts at line i; returns the line after it.
    std::size_t read_block(std::size_t i, Document& document, std::size_t& rank) {
        std::size_t count = 0;
        std::optional<std::size_t> timing_line;
        for (; i < lines_.size(); ++i) {
            ++count;
            if (has_arrow(line(i))) {
                // A timing line is the first line of a block, or the second after an identifier;
                // any other line with "-->" ends the block and starts the next.
                if (timing_line || count > 2) break;
                timing_line = i;
            } else if (empty(i)) {
                break;
            }
        }
        if (!timing_line) return i;
        const std::size_t first = *timing_line + 1;
        const std::size_t last = i - 1;
        const auto timing = timing_of(line(*timing_line), lenient_);
        if (!timing) {
            note_untaken(document, first, last);
            return i;
        }
        ++rank;
        if (first > last) return i;  // a cue without text
        check_cue_length(lines_[last].end - lines_[first].start, *timing_line + 1);
        const std::size_t start = lines_[first].start;
        const std::size_t end = lines_[last].end;
        auto text = std::make_unique<vtt::CueText>(vtt::take_apart(text_.substr(start, end - start), join_));
        for (vtt::Run& run : text->runs) {
            if (run.text.empty()) continue;
            // A text as written is read from the file's text when written back: the frame keeps no copy.
            run.text_as_written =
                run.text == text_.substr(start + run.original_start, run.original_end - run.original_start);
            document.subtitles.push_back({std::to_string(rank), canonical_timing(*timing),
                                          run.text_as_written ? std::move(run.text) : run.text, run.voice,
                                          run.lt_as_text});
            if (run.text_as_written) std::string().swap(run.text);
        }
        const bool plain = is_plain(*text, end - start);
        if (!plain) taken_apart_.push_back(std::move(text));
        // The timing line's line end: from its end to the start of the first line of text.
        slots_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end),
                          static_cast<std::uint8_t>(start - lines_[*timing_line].end),
                          plain && written_again(text_.substr(start, end - start)), !plain});
        return i;
    }

    // The text of a cue whose timing line no reader takes: it stays as it is,
    // and the first line that shows something is reported.
    void note_untaken(Document& document, std::size_t first, std::size_t last) const {
        if (document.first_untaken) return;
        for (std::size_t i = first; i <= last; ++i) {
            if (shows_nothing(line(i))) continue;
            document.first_untaken = UntakenLine{i + 1, std::string(line(i).substr(0, kQuoteBytes))};
            return;
        }
    }

    std::string_view text_;
    std::vector<SourceLine> lines_;
    char join_;
    bool lenient_;
    std::vector<CueSlot> slots_;
    TakenApart taken_apart_;
    std::size_t units_ = 0;
};

}  // namespace

Document read_vtt(std::string text, ReadOptions options) {
    check_utf8(text, options);
    std::string_view body = text;
    if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
    const std::string_view first_line = body.substr(0, body.find_first_of("\r\n"));
    if (!is_header(first_line))
        throw SubtitleReadError(
            "le fichier n'est pas un fichier WebVTT : sa première ligne doit être « WEBVTT », seule ou suivie "
            "d'une espace et d'un texte, et c'est " +
            (first_line.empty() ? std::string("une ligne vide") : "« " + quoted(first_line) + " »") +
            ". Corrigez cette ligne, ou donnez au fichier l'extension de son vrai format (.srt, .ass).");
    if (text.size() > kLongestVttText)
        throw SubtitleReadError("le fichier est trop grand pour un fichier de sous-titres WebVTT (4 Gio ou plus).");
    BlockReader reader(text, options);
    Document document = reader.read();
    if (document.first_untaken && !options.lenient) {
        // Timing lines that WebVTT readers refuse but --lenient reads: say so.
        options.lenient = true;
        const Document lenient = BlockReader(text, options).read();
        document.lenient = LenientForecast{lenient.subtitles.size(), !lenient.first_untaken};
    }
    document.frame = reader.frame(std::move(text));
    return document;
}

}  // namespace subtitles
