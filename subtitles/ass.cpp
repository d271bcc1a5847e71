#include "subtitles/ass.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include "subtitles/ass_text.hpp"
#include "subtitles/kept_text.hpp"
#include "subtitles/lines.hpp"
#include "subtitles/text_scan.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {

namespace {

using utf8::ascii::equal_ignoring_case;
using utf8::ascii::lower;

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    s = skip_blanks(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "H:MM:SS.cc" (any number of digits in each part, ":" or "." before the
// fraction, which may be absent), in milliseconds; nothing for any other text,
// negative times included.
std::optional<long long> read_time(std::string_view field) {
    long long parts[4] = {0, 0, 0, 0};
    int part = 0;
    std::size_t digits = 0;
    long long scale = 100;
    for (const char c : trim(field)) {
        if (c >= '0' && c <= '9') {
            if (++digits > 6) return std::nullopt;
            if (part < 3) {
                parts[part] = parts[part] * 10 + (c - '0');
            } else if (scale > 0) {
                parts[3] += (c - '0') * scale;
                scale /= 10;
            }
        } else if ((c == ':' || (c == '.' && part == 2)) && digits > 0 && part < 3) {
            ++part;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    if (part < 2 || digits == 0) return std::nullopt;
    return ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + parts[3];
}

std::string timing_of(std::string_view start, std::string_view end) {
    const auto from = read_time(start);
    const auto to = read_time(end);
    if (!from || !to || *from >= kHundredHoursMs || *to >= kHundredHoursMs) return "";
    return canonical_timing({*from, *to});
}

// The fields of the events, as the Format line of [Events] names them.
struct EventFormat {
    std::size_t text = 0;  // the Text field: what follows its comma, to the end of the line
    std::optional<std::size_t> start, end, style, effect;
};

// Whether an Effect is a karaoke templater's: a line it made ("fx") or one it
// reads ("template syl", "code once", "mixin"). Such a line is drawing
// instructions, one syllable or letter at a time, and no text to translate.
bool templater_effect(std::string_view effect) {
    const std::string_view word = effect.substr(0, effect.find_first_of(" \t;"));
    for (const std::string_view name : {"fx", "template", "code", "mixin"})
        if (equal_ignoring_case(word, name)) return true;
    return false;
}

EventFormat read_format(std::string_view fields, std::size_t line_number) {
    EventFormat format;
    std::optional<std::size_t> text;
    const std::vector<std::string_view> names = utf8::split(fields, ',');
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string_view name = trim(names[index]);
        if (equal_ignoring_case(name, "Text") && !text) text = index;
        if (equal_ignoring_case(name, "Start") && !format.start) format.start = index;
        if (equal_ignoring_case(name, "End") && !format.end) format.end = index;
        if (equal_ignoring_case(name, "Style") && !format.style) format.style = index;
        if (equal_ignoring_case(name, "Effect") && !format.effect) format.effect = index;
    }
    if (!text)
        throw SubtitleReadError("la ligne Format de la section [Events] (ligne " + std::to_string(line_number) +
                                ") n'a pas de champ Text : rien ne dit où commence le texte des dialogues. Ajoutez "
                                "« Text » comme dernier champ de cette ligne.");
    format.text = *text;
    return format;
}

constexpr std::size_t kLongestAssText = std::numeric_limits<std::uint32_t>::max();

class AssFrame : public Frame {
public:
    // A Text field: a film has many, of 12 bytes each, their places counted in 32 bits (see kLongestAssText).
    struct Unit {
        std::uint32_t start;  // the Text field in the file
        std::uint32_t end;
        // The field taken apart is the frame's next (see AssFrame::taken_apart_); a plain field's
        // (AssText::plain) is not kept.
        bool taken_apart = false;
        // A plain field that, written as a translation would be, gives back its bytes: the frame keeps
        // none of them, and writes its text, changed or not, as a translation.
        bool dropped = false;
    };

    // The fields taken apart of the units that are not plain, in file order.
    using TakenApart = std::vector<std::unique_ptr<const AssText>>;

    // `plain`: one of the plain fields read, written for all of them (null when none is).
    // `original` is the file's text, of which it keeps what it cannot write again from the translations.
    AssFrame(std::string original, std::vector<Unit> units, TakenApart taken_apart,
             std::unique_ptr<const AssText> plain)
        : original_(std::move(original)),
          units_(std::move(units)),
          taken_apart_(std::move(taken_apart)),
          plain_(std::move(plain)) {
        keep_around(original_, units_, [this](std::size_t i) { return units_[i].dropped; });
    }

    void write_to(const std::vector<Subtitle>& cues, const TextSink& sink) const override {
        if (cues.size() != units_.size()) throw std::invalid_argument("ASS : nombre de sous-titres changé");
        std::string out;
        out.reserve(std::min(original_.size() + original_.size() / 4, kWrittenPiece + kLongestCueText * 4));
        std::size_t pos = 0;
        auto taken_apart = taken_apart_.begin();
        for (std::size_t i = 0; i < units_.size(); ++i) {
            const Unit& unit = units_[i];
            out.append(original_, pos, unit.start - pos);
            pos = unit.end;
            if (unit.dropped) {
                out += plain_->write(cues[i].text);
                give_when_full(out, sink);
                continue;
            }
            const AssText& text = unit.taken_apart ? **taken_apart++ : *plain_;
            // The original bytes when the text is unchanged: the blocks stay exactly where they were.
            const std::string_view read = unit.taken_apart
                                              ? std::string_view(text.unit())
                                              : std::string_view(original_).substr(unit.start, unit.end - unit.start);
            if (unchanged_text(cues[i].text, read))
                out.append(original_, unit.start, unit.end - unit.start);
            else
                out += text.write(cues[i].text);
            give_when_full(out, sink);
        }
        out.append(original_, pos);
        sink(out);
    }

private:
    std::string original_;
    std::vector<Unit> units_;
    TakenApart taken_apart_;
    std::unique_ptr<const AssText> plain_;
};

// Reads the lines of a file, LF, CR LF or a lone CR ending each, as renderers do.
class AssReader {
public:
    AssReader(std::string_view text, ReadOptions options) : text_(text), options_(options) {}

    Document read(std::vector<AssFrame::Unit>& units) {
        // No more dialogues than "Dialogue:" in the text: the lists seldom have to grow and be copied,
        // and a file of empty lines reserves nothing (a reservation counts against a limit of the
        // address space, and against what the system lends without overcommitting, touched or not).
        const std::size_t dialogues = dialogue_keys();
        units.reserve(dialogues + 1);
        document_.subtitles.reserve(dialogues + 1);
        std::size_t pos = text_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
        while (pos < text_.size()) {
            const std::size_t end = std::min(text_.find_first_of("\r\n", pos), text_.size());
            ++line_number_;
            take_line(pos, end, units);
            pos = end + (text_.substr(end, 2) == "\r\n" ? 2 : 1);
        }
        if (!seen_events_)
            throw SubtitleReadError(
                "le fichier n'a pas de section [Events] : aucune ligne de dialogue ne peut y être lue. Vérifiez que "
                "c'est bien un fichier de sous-titres ASS ou SSA (sinon, donnez-lui l'extension de son format).");
        return std::move(document_);
    }

    // One of the plain fields read (see AssText::plain), once read: null when none is.
    std::unique_ptr<const AssText> take_plain() { return std::move(plain_); }
    // The fields taken apart of the dialogues that are not plain, once read.
    AssFrame::TakenApart take_taken_apart() { return std::move(taken_apart_); }

private:
    // The places where "Dialogue:" is written, in any case: at least as many as the dialogues.
    std::size_t dialogue_keys() const {
        constexpr std::string_view kKey = "dialogue";
        std::size_t count = 0;
        for (std::size_t colon = text_.find(':'); colon != std::string_view::npos; colon = text_.find(':', colon + 1))
            if (colon >= kKey.size() && equal_ignoring_case(text_.substr(colon - kKey.size(), kKey.size()), kKey))
                ++count;
        return count;
    }
    void take_line(std::size_t start, std::size_t end, std::vector<AssFrame::Unit>& units) {
        const std::string_view line = skip_blanks(text_.substr(start, end - start));
        if (line.starts_with('[')) {
            in_events_ = equal_ignoring_case(line.substr(0, 8), "[Events]");
            seen_events_ = seen_events_ || in_events_;
            return;
        }
        const std::size_t colon = line.find(':');
        if (!in_events_ || colon == std::string_view::npos) return;
        const std::string_view key = line.substr(0, colon);
        const std::string_view rest = skip_blanks(line.substr(colon + 1));
        if (equal_ignoring_case(key, "Format")) {
            format_ = read_format(rest, line_number_);
        } else if (equal_ignoring_case(key, "Dialogue")) {
            if (!format_)
                throw SubtitleReadError(
                    "la ligne " + std::to_string(line_number_) +
                    " est une ligne Dialogue qui précède la ligne Format de la section [Events] : rien ne dit où "
                    "commence son texte. Ajoutez en tête de la section [Events] la ligne Format (par exemple "
                    "« Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text »).");
            take_dialogue(rest, start, end, units);
        }
    }

    void take_dialogue(std::string_view fields, std::size_t line_start, std::size_t line_end,
                       std::vector<AssFrame::Unit>& units) {
        ++rank_;
        std::vector<std::string_view> values;
        std::size_t from = 0;
        while (values.size() < format_->text) {
            const std::size_t comma = fields.find(',', from);
            if (comma == std::string_view::npos) {  // fewer fields than the Format names: kept, and said
                if (!document_.first_untaken)
                    document_.first_untaken = UntakenLine{
                        line_number_,
                        std::string(text_.substr(line_start, std::min(line_end - line_start, kQuoteBytes)))};
                return;
            }
            values.push_back(trim(fields.substr(from, comma - from)));
            from = comma + 1;
        }
        const std::size_t text_start = static_cast<std::size_t>(fields.data() - text_.data()) + from;
        check_cue_length(line_end - text_start, line_number_);
        const std::string_view text_field = text_.substr(text_start, line_end - text_start);
        auto text = std::make_unique<AssText>(text_field, options_.line_breaks);
        if (text->unit().empty()) return;
        const auto field = [&](const std::optional<std::size_t>& index) {
            return index && *index < values.size() ? values[*index] : std::string_view();
        };
        const std::string_view effect = field(format_->effect);
        document_.subtitles.push_back({std::to_string(rank_), timing_of(field(format_->start), field(format_->end)),
                                       text->unit(), std::string(field(format_->style)), text->tags_are_text(),
                                       !effect.empty(), templater_effect(effect)});
        bool dropped = false;
        if (text->plain(text_field)) {
            // One line, so unchanged only when the same: written as a translation, the same bytes or not.
            dropped = text->write(text_field) == text_field;
            if (!plain_) plain_ = std::move(text);
            text.reset();
        }
        units.push_back(
            {static_cast<std::uint32_t>(text_start), static_cast<std::uint32_t>(line_end), text != nullptr, dropped});
        if (text != nullptr) taken_apart_.push_back(std::move(text));
    }

    std::string_view text_;
    ReadOptions options_;
    Document document_;
    std::optional<EventFormat> format_;
    std::size_t line_number_ = 0;
    std::size_t rank_ = 0;
    bool in_events_ = false;
    bool seen_events_ = false;
    std::unique_ptr<const AssText> plain_;
    AssFrame::TakenApart taken_apart_;
};

}  // namespace

Document read_ass(std::string text, ReadOptions options) {
    if (text.size() > kLongestAssText)
        throw SubtitleReadError("le fichier est trop grand pour un fichier de sous-titres ASS (4 Gio ou plus).");
    if (const auto bad = utf8::find_invalid(text))
        throw SubtitleReadError(utf8::not_utf8_message(*bad) +
                                ". Convertissez-le en UTF-8, par exemple : iconv -f WINDOWS-1252 -t UTF-8 "
                                "ancien.ass > nouveau.ass");
    std::vector<AssFrame::Unit> units;
    AssReader reader(text, options);
    Document document = reader.read(units);
    document.format = Format::ass;
    document.frame = std::make_shared<const AssFrame>(std::move(text), std::move(units), reader.take_taken_apart(),
                                                      reader.take_plain());
    return document;
}

}  // namespace subtitles
