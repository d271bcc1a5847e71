#include "subtitles/srt_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "subtitles/utf8.hpp"

namespace subtitles {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
    explicit CueScanner(std::string_view text) : s_(text) {}

    SrtDocument scan() {
        SrtDocument doc;
        // No cue is shorter than this, so the list never has to grow and be copied. The
        // room it reserves and does not use is never touched, so it costs no memory.
        constexpr std::size_t kShortestCue = 31;  // "1\n", a timing line, "\n"
        doc.subtitles.reserve(s_.size() / kShortestCue + 1);
        std::size_t gap_start = 0;
        std::size_t pos = 0;
        while (pos < s_.size()) {
            const std::size_t run_end = digits_end(pos);
            if (run_end == pos) {
                pos += char_length(pos);
                continue;
            }
            // Every position inside a digit run leads to the same line end, so a
            // run that does not start a cue at its first digit starts none at all.
            Subtitle cue;
            std::size_t next = 0;
            if (match_cue(pos, run_end, cue, next)) {
                note_gap(doc, gap_start, pos);
                doc.subtitles.push_back(std::move(cue));
                gap_start = next;
                pos = next;
            } else {
                pos = run_end;
            }
        }
        note_gap(doc, gap_start, s_.size());
        return doc;
    }

private:
    std::size_t char_length(std::size_t pos) const {
        std::size_t len = 1;
        if (static_cast<unsigned char>(s_[pos]) >= 0x80) utf8::decode(s_, pos, len);
        return len;
    }

    // Length in bytes of the decimal digit at pos, or 0.
    std::size_t digit_at(std::size_t pos) const {
        if (pos >= s_.size()) return 0;
        const auto b = static_cast<unsigned char>(s_[pos]);
        if (b < 0x80) return b >= '0' && b <= '9' ? 1 : 0;
        std::size_t len = 0;
        return utf8::is_decimal_digit(utf8::decode(s_, pos, len)) ? len : 0;
    }

    std::size_t digits_end(std::size_t pos) const {
        while (const std::size_t len = digit_at(pos)) pos += len;
        return pos;
    }

    // Consumes exactly `count` digits at pos; returns false if they are not there.
    bool digits(std::size_t& pos, int count) const {
        for (int i = 0; i < count; ++i) {
            const std::size_t len = digit_at(pos);
            if (len == 0) return false;
            pos += len;
        }
        return true;
    }

    bool literal(std::size_t& pos, std::string_view lit) const {
        if (s_.substr(pos, lit.size()) != lit) return false;
        pos += lit.size();
        return true;
    }

    // HH:MM:SS,mmm
    bool time(std::size_t& pos) const {
        return digits(pos, 2) && literal(pos, ":") && digits(pos, 2) && literal(pos, ":") && digits(pos, 2) &&
               literal(pos, ",") && digits(pos, 3);
    }

    bool match_cue(std::size_t start, std::size_t index_end, Subtitle& cue, std::size_t& next) const {
        std::size_t pos = index_end;
        if (!literal(pos, "\n")) return false;
        const std::size_t timing_start = pos;
        if (!(time(pos) && literal(pos, " --> ") && time(pos))) return false;
        const std::size_t timing_end = pos;
        std::size_t text_end = 0;
        if (pos == s_.size()) {
            // A timing line at the very end of the file: a cue without text.
            text_end = next = pos;
        } else {
            if (!literal(pos, "\n")) return false;
            const std::size_t blank = s_.find("\n\n", pos);
            if (blank != std::string_view::npos) {
                text_end = blank;
                next = blank + 2;
            } else {
                // The end of the file closes the last cue as a blank line would,
                // after at most one final line end.
                next = s_.size();
                text_end = next > pos && s_[next - 1] == '\n' ? next - 1 : next;
            }
        }
        cue.index.assign(s_.substr(start, index_end - start));
        cue.timestamp.assign(s_.substr(timing_start, timing_end - timing_start));
        cue.text.assign(s_.substr(pos, text_end - pos));
        // Lines are joined with one space each.
        char* const end = cue.text.data() + cue.text.size();
        for (char* c = cue.text.data(); (c = static_cast<char*>(std::memchr(c, '\n', end - c))) != nullptr;) *c++ = ' ';
        return true;
    }

    static bool is_ascii_space(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    // Records the first line of [from, to) that holds more than white space.
    void note_gap(SrtDocument& doc, std::size_t from, std::size_t to) const {
        if (doc.first_untaken || from >= to) return;
        if (from == 0 && s_.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            from = std::min(to, kByteOrderMark.size());
        std::size_t pos = from;
        while (pos < to && is_ascii_space(s_[pos])) ++pos;
        if (pos == to) return;
        const std::size_t previous_end = s_.rfind('\n', pos);
        const std::size_t line_start = previous_end == std::string_view::npos ? 0 : previous_end + 1;
        std::size_t line_end = s_.find('\n', pos);
        if (line_end == std::string_view::npos) line_end = s_.size();
        std::size_t number = 1;
        for (std::size_t i = 0; i < line_start; ++i) number += s_[i] == '\n';
        doc.first_untaken = UntakenLine{number, std::string(s_.substr(line_start, line_end - line_start))};
    }

    std::string_view s_;
};

std::string describe_invalid(const utf8::InvalidSequence& bad) {
    char where[160];
    std::snprintf(where, sizeof where, "octet 0x%02X invalide à la ligne %zu, colonne %zu (octet n° %zu)", bad.byte,
                  bad.line, bad.column, bad.offset + 1);
    return std::string("le fichier n'est pas en UTF-8 : ") + where +
           ". Les sous-titres anciens sont souvent en Windows-1252 ou Latin-1 ; convertissez-le, "
           "par exemple : iconv -f WINDOWS-1252 -t UTF-8 ancien.srt > nouveau.srt";
}

}  // namespace

SrtDocument parse_srt_text(std::string text) {
    if (const auto bad = utf8::find_invalid(text)) throw SrtReadError(describe_invalid(*bad));
    normalise_line_ends(text);
    return CueScanner(text).scan();
}

}  // namespace subtitles
