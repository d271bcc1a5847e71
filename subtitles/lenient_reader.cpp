#include "subtitles/lenient_reader.hpp"

#include "subtitles/text_scan.hpp"
#include "utf8/ascii.hpp"

namespace subtitles {

namespace {

// A number longer than this is not a cue number that anyone counts on: a cue
// without a number after it is numbered by its place in the file instead, so
// that a long run of digits is never copied into cue after cue.
constexpr std::size_t kLongestNumber = 20;

// Adds one to a run of ASCII digits.
void increment(std::string& number) {
    for (std::size_t i = number.size(); i-- > 0;) {
        if (number[i] != '9') {
            ++number[i];
            return;
        }
        number[i] = '0';
    }
    number.insert(0, 1, '1');
}

// Reads line by line. A block is what lies between two cue starts: before the
// first cue, a cue read, or the lines after a timing line that cannot be read.
class LenientScanner {
public:
    LenientScanner(std::string_view text, bool keep_text, bool line_breaks = false)
        : t_(text), keep_text_(keep_text), line_breaks_(line_breaks) {}

    Document scan() {
        // Room for the cues of an ordinary file at once, as in the default reading: unused, it costs nothing.
        if (keep_text_) doc_.subtitles.reserve(t_.size() / 31 + 1);
        std::size_t start = t_.text().starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
        std::size_t number = 1;
        while (start < t_.size()) {
            const Line line = line_at(start, number);
            const CueStart cue = cue_start_at(line);
            const Line& last = cue.found ? cue.timing_line : line;
            if (cue.found) {
                close_block(cue.numbered);
                open_block(cue);
            } else {
                take_line(line);
            }
            start = last.end + 1;
            number = last.number + 1;
        }
        close_block(true);
        return std::move(doc_);
    }

    std::size_t cues_read() const { return cues_read_; }

private:
    struct Line {
        std::size_t start = 0;
        std::size_t end = 0;  // at its LF, or at the end of the text
        std::size_t number = 0;
    };

    struct CueStart {
        bool found = false;
        bool numbered = false;
        Line number_line;
        std::size_t digits_start = 0;
        std::size_t digits_stop = 0;
        Line timing_line;
        bool canonical = false;        // as the default reading takes it: kept as written
        std::optional<Timing> timing;  // else what it says, if it can be read
    };

    // A later paragraph of a cue's text, kept aside until it is known whether it belongs to the text.
    struct Paragraph {
        bool open = false;
        bool starts_with_number = false;
        Line first_line;
        std::size_t end = 0;
    };

    enum class Block { before_first_cue, cue, unread };

    Line line_at(std::size_t start, std::size_t number) const { return Line{start, t_.line_end(start), number}; }

    bool has_line_after(const Line& line) const { return line.end + 1 < t_.size(); }

    // A timing line, read or not, starts a cue.
    bool starts_cue(const Line& line, CueStart& cue) const {
        cue.timing_line = line;
        cue.canonical = t_.is_strict_timing_line(line.start, line.end);
        if (!cue.canonical) cue.timing = t_.lenient_timing_line(line.start, line.end);
        cue.found = cue.canonical || cue.timing || t_.looks_like_timing_line(line.start, line.end);
        return cue.found;
    }

    CueStart cue_start_at(const Line& line) const {
        CueStart cue;
        // Only a digit, white space or a "-" begins a number or timing line: most lines start otherwise.
        const auto first = static_cast<unsigned char>(line.start < line.end ? t_.text()[line.start] : 'x');
        if (first < 0x80 && first != '-' && !utf8::ascii::is_space(static_cast<char>(first)) &&
            (first < '0' || first > '9'))
            return cue;
        if (t_.number_line(line.start, line.end, cue.digits_start, cue.digits_stop) && has_line_after(line)) {
            if (starts_cue(line_at(line.end + 1, line.number + 1), cue)) {
                cue.numbered = true;
                cue.number_line = line;
                return cue;
            }
        }
        starts_cue(line, cue);
        return cue;
    }

    std::string_view view(std::size_t start, std::size_t end) const { return t_.text().substr(start, end - start); }

    // A line for a report; only its place when the text is not kept.
    UntakenLine report(const Line& line) const {
        return UntakenLine{line.number, keep_text_ ? t_.quote(line.start, line.end) : std::string()};
    }

    void note_untaken(const Line& line) {
        if (!doc_.first_untaken) doc_.first_untaken = report(line);
    }

    // The number of a cue: as written, or one more than the cue before.
    std::string cue_number(const CueStart& cue) {
        if (cue.numbered) {
            last_number_.clear();
            std::size_t len = 0;
            int digit = 0;
            for (std::size_t pos = cue.digits_start; pos < cue.digits_stop; pos += len) {
                len = t_.digit_at(pos, digit);
                last_number_ += static_cast<char>('0' + digit);
            }
            return std::string(view(cue.digits_start, cue.digits_stop));
        }
        increment(last_number_);
        if (last_number_.size() > kLongestNumber) last_number_ = std::to_string(cues_seen_);
        return last_number_;
    }

    void open_block(const CueStart& cue) {
        ++cues_seen_;
        const std::string number = keep_text_ ? cue_number(cue) : std::string();
        const Line& timing = cue.timing_line;
        if (!cue.canonical && !cue.timing) {
            if (doc_.unread_timing_lines++ == 0) doc_.first_unread_timing_line = report(timing);
            note_untaken(cue.numbered ? cue.number_line : timing);
            block_ = Block::unread;
            return;
        }
        block_ = Block::cue;
        cue_line_ = cue.numbered ? cue.number_line.number : timing.number;
        first_paragraph_ = true;
        lines_taken_ = 0;
        text_bytes_ = 0;
        paragraph_ = {};
        ++cues_read_;
        if (!keep_text_) return;
        // A line already canonical stays as written, digits of other scripts included.
        doc_.subtitles.push_back(Subtitle{
            number, cue.canonical ? std::string(view(timing.start, timing.end)) : canonical_timing(*cue.timing), ""});
    }

    // The block ends at the next cue, numbered or not, or at the end of the text (numbered = true).
    void close_block(bool next_is_numbered) {
        if (block_ != Block::cue) return;
        end_first_paragraph();
        close_paragraph(next_is_numbered);
    }

    void take_line(const Line& line) {
        if (block_ != Block::cue) {
            if (!t_.is_blank(line.start, line.end)) note_untaken(line);
            return;
        }
        if (first_paragraph_) {
            take_first_paragraph_line(line);
            return;
        }
        if (t_.is_blank(line.start, line.end)) {
            close_paragraph(true);
            return;
        }
        if (!paragraph_.open) {
            std::size_t digits_start = 0;
            std::size_t digits_stop = 0;
            paragraph_ = {true, t_.number_line(line.start, line.end, digits_start, digits_stop), line, line.end};
        }
        paragraph_.end = line.end;
    }

    // The first paragraph ends at the first empty line, as in the default reading. Just
    // after the timing line, an empty line followed by text is itself the first line.
    void take_first_paragraph_line(const Line& line) {
        if (line.start == line.end && !(lines_taken_ == 0 && empty_line_starts_text(line))) {
            end_first_paragraph();
            return;
        }
        if (lines_taken_++ == 0) first_start_ = line.start;
        first_end_ = line.end;
    }

    bool empty_line_starts_text(const Line& line) const {
        if (!has_line_after(line)) return false;
        const Line next = line_at(line.end + 1, line.number + 1);
        return next.start != next.end && !cue_start_at(next).found;
    }

    // The lines of the first paragraph follow one another: their text is taken at once.
    void end_first_paragraph() {
        if (!first_paragraph_) return;
        first_paragraph_ = false;
        if (lines_taken_ == 0) return;
        text_bytes_ = first_end_ - first_start_;
        check_cue_length(text_bytes_, cue_line_);
        if (!keep_text_) return;
        std::string& text = doc_.subtitles.back().text;
        text.assign(view(first_start_, first_end_));
        if (!line_breaks_) join_lines(text);
    }

    // A later paragraph joins the text unless it looks like a cue that lost its timing
    // line: it starts with a number line, or runs straight into a timing line without number.
    void close_paragraph(bool followed_by_blank_or_number) {
        if (!paragraph_.open) return;
        paragraph_.open = false;
        if (paragraph_.starts_with_number || !followed_by_blank_or_number)
            note_untaken(paragraph_.first_line);
        else
            append_paragraph(paragraph_.first_line.start, paragraph_.end);
    }

    // A later paragraph: its lines joined with one space each, after a space.
    void append_paragraph(std::size_t start, std::size_t end) {
        text_bytes_ += (lines_taken_ > 0 ? 1 : 0) + (end - start);
        check_cue_length(text_bytes_, cue_line_);
        if (keep_text_) {
            std::string& text = doc_.subtitles.back().text;
            if (lines_taken_ > 0) text += line_breaks_ ? '\n' : ' ';
            const std::size_t from = text.size();
            text += view(start, end);
            if (!line_breaks_) join_lines(text, from);
        }
        ++lines_taken_;
    }

    TextScan t_;
    bool keep_text_;
    bool line_breaks_;
    Document doc_;
    Block block_ = Block::before_first_cue;
    bool first_paragraph_ = false;
    std::size_t cue_line_ = 0;     // where the cue being read starts
    std::size_t first_start_ = 0;  // of the first paragraph's text
    std::size_t first_end_ = 0;
    std::size_t lines_taken_ = 0;
    std::size_t text_bytes_ = 0;  // of the cue being read, kept or not
    Paragraph paragraph_;
    std::string last_number_ = "0";  // in ASCII digits
    std::size_t cues_seen_ = 0;
    std::size_t cues_read_ = 0;
};

}  // namespace

Document read_leniently(std::string_view text, bool line_breaks) {
    return LenientScanner(text, true, line_breaks).scan();
}

LenientForecast forecast_lenient_reading(std::string_view text) {
    LenientScanner scanner(text, false);
    try {
        const Document doc = scanner.scan();
        return LenientForecast{scanner.cues_read(), doc.whole()};
    } catch (const SubtitleReadError&) {
        return {};  // a cue too long for a subtitle: the lenient reading refuses the file too
    }
}

}  // namespace subtitles
