#include "subtitles/srt_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "subtitles/lenient_reader.hpp"
#include "subtitles/srt_writer.hpp"
#include "subtitles/text_scan.hpp"
#include "utf8/ascii.hpp"

namespace subtitles {

namespace {

// CR LF and lone CR both become LF, in place.
void normalise_line_ends(std::string& text) {
    std::size_t in = text.find('\r');
    if (in == std::string::npos) return;  // the usual case: nothing to do
    std::size_t out = in;
    while (in < text.size()) {
        // text[in] is a CR here.
        text[out++] = '\n';
        in += in + 1 < text.size() && text[in + 1] == '\n' ? 2 : 1;
        const std::size_t next = std::min(text.find('\r', in), text.size());
        std::memmove(text.data() + out, text.data() + in, next - in);
        out += next - in;
        in = next;
    }
    text.resize(out);
}

// Matches cues over LF-only, well-formed UTF-8 text in one left-to-right pass.
class CueScanner {
public:
    CueScanner(std::string_view text, bool line_breaks) : t_(text), line_breaks_(line_breaks) {}

    Document scan() {
        Document doc;
        // No cue is shorter than this, so the list never has to grow and be copied. The
        // room it reserves and does not use is never touched, so it costs no memory.
        constexpr std::size_t kShortestCue = 31;  // "1\n", a timing line, "\n"
        doc.subtitles.reserve(t_.size() / kShortestCue + 1);
        std::size_t gap_start = 0;
        std::size_t pos = 0;
        while (pos < t_.size()) {
            const std::size_t run_end = t_.digits_end(pos);
            if (run_end == pos) {
                pos += t_.char_length(pos);
                continue;
            }
            // Every position inside a digit run leads to the same line end, so a
            // run that does not start a cue at its first digit starts none at all.
            Subtitle cue;
            std::size_t next = 0;
            if (match_cue(pos, run_end, cue, next)) {
                note_gap(doc, gap_start, pos);
                check_lines(gap_start, pos);
                doc.subtitles.push_back(std::move(cue));
                gap_start = next;
                pos = next;
            } else {
                pos = run_end;
            }
        }
        note_gap(doc, gap_start, t_.size());
        check_lines(gap_start, t_.size());
        doc.unread_timing_lines = unread_;
        if (unread_ > 0) {
            const std::string_view before = t_.text().substr(0, first_unread_);
            const std::size_t number = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
            doc.first_unread_timing_line = UntakenLine{number, t_.quote(first_unread_, t_.line_end(first_unread_))};
        }
        return doc;
    }

private:
    bool match_cue(std::size_t start, std::size_t index_end, Subtitle& cue, std::size_t& next) {
        const std::string_view s = t_.text();
        std::size_t pos = index_end;
        if (!t_.literal(pos, "\n")) return false;
        const std::size_t timing_start = pos;
        if (!t_.strict_timing(pos)) return false;
        const std::size_t timing_end = pos;
        std::size_t text_end = 0;
        if (pos == s.size()) {
            // A timing line at the very end of the file: a cue without text.
            text_end = next = pos;
        } else {
            if (!t_.literal(pos, "\n")) return false;
            const std::size_t blank = s.find("\n\n", pos);
            if (blank != std::string_view::npos) {
                text_end = blank;
                next = blank + 2;
            } else {
                // The end of the file closes the last cue as a blank line would,
                // after at most one final line end.
                next = s.size();
                text_end = next > pos && s[next - 1] == '\n' ? next - 1 : next;
            }
        }
        if (text_end - pos > kLongestCueText)
            check_cue_length(text_end - pos,
                             1 + static_cast<std::size_t>(std::count(s.begin(), s.begin() + start, '\n')));
        cue.index.assign(s.substr(start, index_end - start));
        cue.timestamp.assign(s.substr(timing_start, timing_end - timing_start));
        cue.text.assign(s.substr(pos, text_end - pos));
        // Lines are joined with one space each (or stay apart); none of them is a timing line read.
        if (pos < text_end) check_line(pos);
        char* const text = cue.text.data();
        char* const end = text + cue.text.size();
        for (char* c = text; (c = static_cast<char*>(std::memchr(c, '\n', end - c))) != nullptr;) {
            if (!line_breaks_) *c = ' ';
            ++c;
            check_line(pos + static_cast<std::size_t>(c - text));
        }
        return true;
    }

    // Records the first line of [from, to) that holds more than white space.
    void note_gap(Document& doc, std::size_t from, std::size_t to) const {
        const std::string_view s = t_.text();
        if (doc.first_untaken || from >= to) return;
        if (from == 0 && s.starts_with(kByteOrderMark)) from = std::min(to, kByteOrderMark.size());
        std::size_t pos = from;
        while (pos < to && utf8::ascii::is_space(s[pos])) ++pos;
        if (pos == to) return;
        const std::size_t previous_end = s.rfind('\n', pos);
        const std::size_t line_start = previous_end == std::string_view::npos ? 0 : previous_end + 1;
        std::size_t number = 1;
        for (std::size_t i = 0; i < line_start; ++i) number += s[i] == '\n';
        doc.first_untaken = UntakenLine{number, t_.quote(line_start, t_.line_end(pos))};
    }

    // A line that starts no cue read: counted when it looks like a timing line.
    void check_line(std::size_t start) {
        const std::string_view s = t_.text();
        if (start == 0 && s.starts_with(kByteOrderMark)) start = kByteOrderMark.size();
        if (start >= s.size()) return;
        // Most lines start with a letter, and a cue number is digits alone: neither needs a closer look.
        const auto c = static_cast<unsigned char>(s[start]);
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != '-' && c != ' ' && c != '\t' && c < 0x80) return;
        const std::size_t end = t_.line_end(start);
        if ((digit && t_.digits_end(start) == end) || !t_.looks_like_timing_line(start, end)) return;
        ++unread_;
        first_unread_ = std::min(first_unread_, start);
    }

    // The lines that start in [from, to].
    void check_lines(std::size_t from, std::size_t to) {
        for (std::size_t start = from; start <= to && start < t_.size(); start = t_.line_end(start) + 1)
            check_line(start);
    }

    TextScan t_;
    bool line_breaks_;
    std::size_t unread_ = 0;  // lines shaped like timing lines that start no cue read
    std::size_t first_unread_ = std::string_view::npos;
};

// The default reading. A cue too long for a subtitle may be a file without
// blank lines, which the lenient reading takes: its refusal then says so.
Document scan_or_say_what_lenient_reads(std::string_view text, bool line_breaks) {
    try {
        return CueScanner(text, line_breaks).scan();
    } catch (const SubtitleReadError& e) {
        const LenientForecast lenient = forecast_lenient_reading(text);
        if (!lenient.whole || lenient.cues < 2) throw;
        throw SubtitleReadError(std::string(e.what()) + " L'option --lenient lirait tout le fichier (" +
                                std::to_string(lenient.cues) + " sous-titres).");
    }
}

}  // namespace

Document parse_srt_text(std::string text, ReadOptions options) {
    check_utf8(text, options);
    normalise_line_ends(text);
    Document document;
    if (options.lenient) {
        document = read_leniently(text, options.line_breaks);
    } else {
        document = scan_or_say_what_lenient_reads(text, options.line_breaks);
        if (!document.whole()) document.lenient = forecast_lenient_reading(text);
    }
    std::string().swap(text);  // the records hold all the frame needs: a film's text goes before it is made
    document.frame = srt_frame(document.subtitles);
    return document;
}

}  // namespace subtitles
