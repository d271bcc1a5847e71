/*
 * Shared ground for the readers and writers of every format: a table of extensions serves lookups
 * both ways, two checks throw SubtitleReadError on text that cannot be taken, and the writing
 * helpers pass output through a sink. Frame::write is built on the virtual write_to, so a format
 * supplies only the piecewise form.
 */
#include "subtitles/model.hpp"

#include <array>
#include <utility>

#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace subtitles {

namespace {

// No entry is the ending of another, the dot included ("a.webvtt" does not end with ".vtt"), so
// the order decides only how extensions_of lists them.
constexpr std::array<std::pair<std::string_view, Format>, 5> kExtensions = {{{".srt", Format::srt},
                                                                             {".vtt", Format::vtt},
                                                                             {".webvtt", Format::vtt},
                                                                             {".ass", Format::ass},
                                                                             {".ssa", Format::ass}}};

// Whether `name` ends with `extension` (lower-case ASCII), whatever the case of its letters.
bool ends_with_ignoring_case(std::string_view name, std::string_view extension) {
    // Without this, the subtraction below would wrap around and substr would throw.
    if (name.size() < extension.size()) return false;
    return utf8::ascii::equal_ignoring_case(name.substr(name.size() - extension.size()), extension);
}

}  // namespace

std::optional<Format> format_of(std::string_view file_name) {
    for (const auto& [extension, format] : kExtensions)
        if (ends_with_ignoring_case(file_name, extension)) return format;
    return std::nullopt;
}

std::vector<std::string_view> extensions_of(Format format) {
    std::vector<std::string_view> extensions;
    for (const auto& [extension, of] : kExtensions)
        if (of == format) extensions.push_back(extension);
    return extensions;
}

std::string_view format_name(Format format) {
    switch (format) {
        case Format::vtt:
            return "vtt";
        case Format::ass:
            return "ass";
        case Format::srt:
            break;
    }
    // Outside the switch, so that every path returns a value.
    return "srt";
}

bool may_be_legacy_encoded(Format format) { return format != Format::vtt; }

void check_utf8(std::string_view text, const ReadOptions& options) {
    if (options.checked_utf8) return;
    if (const auto bad = utf8::find_invalid(text)) throw SubtitleReadError(utf8::not_utf8_message(*bad));
}

void check_cue_length(std::size_t bytes, std::size_t line_number) {
    if (bytes <= kLongestCueText) return;
    // The size is rounded up: 65537 bytes are told as 65 Kio, never as the 64 Kio still accepted.
    throw SubtitleReadError(
        "le sous-titre de la ligne " + std::to_string(line_number) + " a " + std::to_string((bytes + 1023) / 1024) +
        " Kio de texte, et aucun sous-titre n'en tient plus de " + std::to_string(kLongestCueText / 1024) +
        " Kio : le fichier est abîmé (une ligne vide manquante, un texte collé d'un seul bloc ?). "
        "Il est gardé tel quel ; corrigez-le avant de le déposer à nouveau.");
}

std::string Frame::write(const std::vector<Subtitle>& cues) const {
    std::string text;
    write_to(cues, [&text](std::string_view piece) { text += piece; });
    return text;
}

void give_when_full(std::string& out, const TextSink& sink) {
    if (out.size() < kWrittenPiece) return;
    // The sink must copy what it keeps, since the buffer is emptied next. A rest below
    // kWrittenPiece stays in `out` for the caller to give, as SrtFrame::write_to does last.
    sink(out);
    out.clear();
}

bool unchanged_text(std::string_view translation, std::string_view read) {
    if (translation.size() != read.size()) return false;
    // One way only: "a\nb" read matches "a b" translated, but "a b" read does not match "a\nb".
    for (std::size_t i = 0; i < read.size(); ++i)
        if (translation[i] != read[i] && !(read[i] == '\n' && translation[i] == ' ')) return false;
    return true;
}

}  // namespace subtitles
