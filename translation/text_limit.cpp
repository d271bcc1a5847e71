/*
 * Splits a text that holds more code points than a limit allows into pieces that fit, and strings
 * the pieces' translations together again. A short text passes through whole; a longer one goes to
 * a cutter that packs as many neighbouring stretches as fit into each piece and turns to a finer
 * way of cutting only for a stretch too long by itself. Beside the pieces it records what stood
 * between them, which the joining step puts back.
 */
#include "translation/text_limit.hpp"

#include <algorithm>

#include "platform/console.hpp"
#include "translation/break_points.hpp"
#include "utf8/utf8.hpp"

namespace translation {

namespace {

// ASCII only, so testing single bytes never splits a UTF-8 sequence; a no-break space counts as
// text.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The ways of cutting, from the one that keeps most of the meaning together.
enum class Cut { sentences, lines, allowed_words, any_word, characters, none };

// Good for one cut, since the result is moved out; it holds views, so the text and language must
// outlive it.
class Cutter {
public:
    Cutter(std::string_view text, std::size_t limit, std::string_view language)
        : text_(text), limit_(limit), language_(language), before_(text.size() + 1, 0) {
        std::size_t count = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t length = utf8::length_at(text, at);
            // Every byte of a code point gets the same count, so a range's length is one
            // subtraction: "éa" (three bytes) gives 0, 0, 1, 2.
            for (std::size_t k = 0; k < length; ++k) before_[at + k] = count;
            ++count;
            at += length;
        }
        before_[text.size()] = count;
    }

    TextPieces cut() {
        cut(0, text_.size(), Cut::sentences);
        return std::move(out_);
    }

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    Range trimmed(std::size_t begin, std::size_t end) const {
        while (begin < end && is_space(text_[begin])) ++begin;
        while (end > begin && is_space(text_[end - 1])) --end;
        return {begin, end};
    }
    // Measures what emit would write, without the white space at the ends: with a limit of 5,
    // "Hello " fits.
    bool fits(std::size_t begin, std::size_t end) const {
        const Range r = trimmed(begin, end);
        return before_[r.end] - before_[r.begin] <= limit_;
    }

    // Where [begin, end) may be cut in this way: the bytes where each stretch begins, after the first.
    std::vector<std::size_t> cuts(std::size_t begin, std::size_t end, Cut how) const {
        std::vector<std::size_t> at;
        const std::string_view part = text_.substr(begin, end - begin);
        switch (how) {
            case Cut::sentences:
                for (const std::size_t s : break_points::sentence_starts(part, language_)) at.push_back(begin + s);
                break;
            case Cut::lines:
                // A line feed that ends the part gives no cut, as nothing follows it.
                for (std::size_t i = 0; i + 1 < part.size(); ++i)
                    if (part[i] == '\n') at.push_back(begin + i + 1);
                break;
            case Cut::allowed_words:
            case Cut::any_word:
                for (const break_points::Segment& s : break_points::segments(part, language_))
                    if (s.begin > 0 && (how == Cut::any_word || s.cut_before)) at.push_back(begin + s.begin);
                break;
            case Cut::characters:
                for (const std::size_t c : break_points::cluster_starts(part)) at.push_back(begin + c);
                break;
            case Cut::none:
                break;
        }
        return at;
    }

    // Ranges must come in text order, because the gap is measured from the end of the previous
    // piece. White space alone makes no piece, and each piece after the first adds one joint, so
    // joints number one fewer than pieces.
    void emit(std::size_t begin, std::size_t end) {
        const Range r = trimmed(begin, end);
        if (r.begin == r.end) return;
        if (!out_.pieces.empty()) {
            const std::string_view between = text_.substr(last_end_, r.begin - last_end_);
            // A run of spaces or tabs shrinks to one space, and any run with a line feed to one
            // line feed; pieces that touched, as when cut inside a word, get an empty joint.
            out_.joints.emplace_back(between.find('\n') != std::string_view::npos ? "\n" : between.empty() ? "" : " ");
        }
        out_.pieces.emplace_back(text_.substr(r.begin, r.end - r.begin));
        last_end_ = r.end;
    }

    void cut(std::size_t begin, std::size_t end, Cut how) {
        if (fits(begin, end)) {
            emit(begin, end);
            return;
        }
        // No finer way is left, so a single character over the limit is an error rather than a
        // piece the server would refuse.
        if (how == Cut::none) {
            const Range r = trimmed(begin, end);
            throw WordOverLimit("le caractère « " + platform::excerpt(text_.substr(r.begin, r.end - r.begin), 60) +
                                " » s'écrit en " + std::to_string(before_[r.end] - before_[r.begin]) +
                                " points de code, plus que la limite de " + std::to_string(limit_) +
                                " caractères par texte du serveur, et ne peut pas être coupé");
        }
        // Relies on the order of the enumerators; none has returned or thrown above, so the value
        // never passes the last one.
        const Cut finer = static_cast<Cut>(static_cast<int>(how) + 1);
        std::vector<std::size_t> bounds = cuts(begin, end, how);
        // Closes the last stretch; with no cuts found, the whole range is one stretch and goes to
        // the finer way.
        bounds.push_back(end);
        std::size_t start = begin;   // of the piece being packed
        std::size_t packed = begin;  // where the stretches packed so far end
        for (const std::size_t next : bounds) {
            if (fits(start, next)) {
                packed = next;
                continue;
            }
            // With a limit of 10 and unspaced stretches of 4, 4 and 3, the third would make 11:
            // the first 8 go out and the third starts a new piece.
            if (packed > start) emit(start, packed);
            start = packed;
            if (!fits(start, next)) {  // a stretch alone too long: cut it finer
                cut(start, next, finer);
                // What the finer cut leaves at its end is already emitted, so the next stretch
                // starts afresh.
                start = next;
            }
            packed = next;
        }
        if (packed > start) emit(start, packed);
    }

    std::string_view text_;
    std::size_t limit_;
    std::string_view language_;
    std::vector<std::size_t> before_;  // code points before each byte
    TextPieces out_;
    std::size_t last_end_ = 0;
};

}  // namespace

std::size_t text_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += utf8::length_at(text, at)) ++count;
    return count;
}

TextPieces cut_to_limit(std::string_view text, std::size_t limit, std::string_view language) {
    if (text_length(text) <= limit) return {{std::string(text)}, {}};
    // A limit of 0 would let no character fit, so it counts as 1.
    return Cutter(text, std::max<std::size_t>(limit, 1), language).cut();
}

// A joint goes before each translation but the first; where joints run out, the translations
// simply touch.
std::string join_pieces(const std::vector<std::string>& translations, const std::vector<std::string>& joints) {
    std::string text;
    for (std::size_t i = 0; i < translations.size(); ++i) {
        if (i > 0 && i - 1 < joints.size()) text += joints[i - 1];
        text += translations[i];
    }
    return text;
}

}  // namespace translation
