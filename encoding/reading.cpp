#include "encoding/reading.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "encoding/encoding_choice.hpp"
#include "encoding/text_encoding.hpp"
#include "platform/console.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace encoding {

namespace {

constexpr std::string_view kAuto = "auto";
constexpr const char* kByMark = "d'après sa marque d'ordre des octets";

struct ByteOrderMark {
    std::string_view encoding;  // empty: none
    std::size_t length = 0;
};

ByteOrderMark byte_order_mark(std::string_view bytes) {
    using namespace std::string_view_literals;
    // UTF-32LE first: its mark begins with that of UTF-16LE.
    constexpr std::pair<std::string_view, std::string_view> kMarks[] = {
        {"\xFF\xFE\0\0"sv, "UTF-32LE"}, {"\0\0\xFE\xFF"sv, "UTF-32BE"}, {"\xEF\xBB\xBF"sv, "UTF-8"},
        {"\xFF\xFE"sv, "UTF-16LE"},     {"\xFE\xFF"sv, "UTF-16BE"},
    };
    for (const auto& [mark, encoding] : kMarks)
        if (bytes.starts_with(mark)) return {encoding, mark.size()};
    return {};
}

bool names_utf8(const std::string& encoding) { return encoding::encoding_key(encoding) == "UTF8"; }

// UTF-16, UTF-32, UCS-2...: not a code page, whose bytes a stray UTF-8 sequence would not tell.
bool names_unicode(const std::string& encoding) {
    const std::string name = utf8::ascii::uppered(encoding);
    return name.starts_with("UTF") || name.starts_with("UCS");
}

bool is_ascii(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string iconv_example(std::string_view encoding, std::string_view extension = "srt") {
    return "iconv -f " + std::string(encoding) + " -t UTF-8 ancien." + std::string(extension) + " > nouveau." +
           std::string(extension);
}

// When the readings do not settle it: the option would hold for every file after this one too.
std::string convert_advice() {
    return "Convertissez-le avec celui qui lit juste : " + iconv_example("NOM") +
           " (relancer srt-inbox avec --input_encoding NOM vaudrait pour tous les fichiers suivants qui ne sont pas "
           "en UTF-8)";
}

// "la langue source en (anglais)".
std::string source_language(const std::string& source_lang) {
    const std::string name = language_name(source_lang);
    return "la langue source " + source_lang + (name.empty() ? "" : " (" + name + ")");
}

std::string guessed_reason(const std::string& source_lang) {
    return "deviné d'après son contenu et " + source_language(source_lang);
}

// "ligne 7", "lignes 3, 7 et 12", "lignes 3, 7, 12… (14 lignes)": where the bytes that are not UTF-8 are.
std::string lines_named(const std::vector<std::size_t>& lines) {
    constexpr std::size_t kNamed = 10;
    if (lines.size() == 1) return "ligne " + std::to_string(lines[0]);
    std::string text = "lignes ";
    for (std::size_t i = 0; i < lines.size() && i < kNamed; ++i) {
        if (i > 0) text += i + 1 == lines.size() ? " et " : ", ";
        text += std::to_string(lines[i]);
    }
    if (lines.size() > kNamed) text += "… (" + std::to_string(lines.size()) + " lignes)";
    return text;
}

// A file that is UTF-8 in part, and in part another encoding (a cue pasted from
// elsewhere, a line added by another program, a stray byte): no reading gives it
// right, and converting it whole from any encoding would garble the rest. The
// message for it, naming the lines of the bytes that are not UTF-8, if it is one.
std::optional<std::string> mixed_message(std::string_view bytes, const utf8::InvalidSequence& first) {
    std::size_t valid = 0;    // characters beyond ASCII in its UTF-8 stretches
    std::size_t invalid = 0;  // bytes that are not UTF-8
    std::vector<std::size_t> lines;
    for (std::size_t at = 0, line = 1; at < bytes.size();) {
        const auto bad = utf8::find_invalid(bytes.substr(at));
        const std::size_t end = bad ? at + bad->offset : bytes.size();
        for (std::size_t i = at; i < end; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            valid += byte >= 0xC0 ? 1 : 0;
            line += byte == '\n' || (byte == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) ? 1 : 0;
        }
        if (!bad) break;
        ++invalid;
        if (lines.empty() || lines.back() != line) lines.push_back(line);
        at = end + 1;
    }
    if (valid < 2 || valid * 2 < invalid) return std::nullopt;
    return "le fichier mêle l'UTF-8 (" + std::to_string(valid) + " caractères hors ASCII) et un autre encodage (" +
           std::to_string(invalid) + (invalid == 1 ? " octet" : " octets") + " hors UTF-8, " + lines_named(lines) +
           " ; le premier : " + utf8::describe(first) +
           ") : aucune lecture ne le donnerait juste. Réécrivez en UTF-8 les passages fautifs avant de le déposer à "
           "nouveau";
}

// A mixed file, whatever the encoding asked or guessed: InputError.
void refuse_if_mixed(std::string_view bytes) {
    if (const auto bad = utf8::find_invalid(bytes))
        if (auto mixed = mixed_message(bytes, *bad)) throw InputError(std::move(*mixed) + ".");
}

// A file that starts with the mark of UTF-8 and is not.
std::string broken_utf8_message(const utf8::InvalidSequence& bad) {
    return "le fichier commence par la marque d'ordre des octets de l'UTF-8 mais n'est pas en UTF-8 : " +
           utf8::describe(bad) + ". Il est abîmé ou mal converti : corrigez-le avant de le déposer à nouveau.";
}

// What the first bytes of a file that is not UTF-8 show, and what to do about it.
// `decision` is decide_encoding's for these bytes.
std::string not_utf8_explained(std::string_view bytes, const std::string& source_lang,
                               const EncodingDecision& decision) {
    const utf8::InvalidSequence& bad = *decision.first_invalid;
    const ByteOrderMark mark = byte_order_mark(bytes);
    if (mark.encoding == "UTF-8") return broken_utf8_message(bad);
    const std::string retry = "Relancez srt-inbox avec --input_encoding auto, ou convertissez-le : ";
    if (!mark.encoding.empty()) {
        const std::string family(mark.encoding.substr(0, 6));  // UTF-16 or UTF-32: iconv then reads the mark
        return "le fichier n'est pas en UTF-8 : ses premiers octets sont la marque d'ordre des octets de l'" +
               std::string(mark.encoding) + ". " + retry + iconv_example(family);
    }
    const std::string start = utf8::not_utf8_message(bad) +
                              ". Il ne commence par aucune marque d'ordre des octets : c'est un encodage 8 bits ou "
                              "régional";
    if (auto mixed = mixed_message(bytes, bad)) return std::move(*mixed) + ".";
    if (decision.decided) {
        const std::string& encoding = decision.readings.front().encoding;
        return start + " (" + encoding + " d'après son contenu et " + source_language(source_lang) + "). " + retry +
               iconv_example(encoding);
    }
    if (decision.readings.empty())
        return start + ", qu'aucun des encodages essayés pour " + source_language(source_lang) +
               " ne lit. Indiquez-le avec --input_encoding NOM, ou convertissez-le : " + iconv_example("NOM");
    return start + ", et lequel est incertain : " + describe_readings(decision) + ". " + convert_advice();
}

// Text that is valid UTF-8 but not to be read as it is: UTF-16 without a mark, 7-bit escapes.
std::string hidden_encoding_message(const EncodingDecision& decision, const std::string& source_lang) {
    if (decision.decided) {
        const std::string& encoding = decision.readings.front().encoding;
        return "le fichier n'est pas de l'UTF-8 à lire tel quel : c'est du " + encoding + " (d'après son contenu et " +
               source_language(source_lang) +
               "). Relancez srt-inbox avec --input_encoding auto, ou avec "
               "--input_encoding " +
               encoding;
    }
    return "le fichier n'est pas de l'UTF-8 à lire tel quel, et son encodage est incertain : " +
           describe_readings(decision) + ". Relancez srt-inbox avec --input_encoding NOM, celui qui convient";
}

// UTF-16 or UTF-32 without a mark, asked to be read in a code page, which would
// read its zero bytes as characters: InputError naming what the bytes are.
void refuse_if_unicode_without_mark(std::string_view bytes, const std::string& input_encoding,
                                    const std::string& source_lang) {
    if (bytes.find('\0') == std::string_view::npos) return;
    const EncodingDecision decision = decide_encoding(bytes, source_lang);
    if (decision.readings.empty() || !decision.readings.front().encoding.starts_with("UTF-")) return;
    const std::string& encoding = decision.readings.front().encoding;
    throw InputError("le fichier semble en " + encoding +
                     " sans marque d'ordre des octets (des octets nuls entre ses caractères), pas en " +
                     input_encoding +
                     " comme demandé par --input_encoding : rien n'est traduit et le fichier est gardé. Relancez "
                     "srt-inbox avec --input_encoding " +
                     encoding + " (ou auto), ou convertissez-le : " + iconv_example(encoding));
}

// The encoding a text is read in, and why, for the line that says so.
struct Choice {
    std::string encoding;  // empty: UTF-8, as asked
    std::string reason;
};

DecodedInput convert(std::string_view bytes, Choice choice) {
    try {
        std::string text = encoding::convert_to_utf8(bytes, choice.encoding);
        return {{std::move(choice.encoding), std::move(choice.reason), true}, std::move(text)};
    } catch (const encoding::EncodingError& e) {
        throw InputError(std::string(e.what()) + " ; indiquez le bon encodage avec --input_encoding NOM");
    }
}

// UTF-8 as it is, or InputError.
DecodedInput keep_utf8(std::string bytes, const std::string& source_lang) {
    const EncodingDecision decision = decide_encoding(bytes, source_lang);
    if (decision.first_invalid) throw InputError(not_utf8_explained(bytes, source_lang, decision));
    if (!decision.as_utf8 && !(decision.decided && decision.readings.front().encoding == "UTF-8"))
        throw InputError(hidden_encoding_message(decision, source_lang));
    return {{}, std::move(bytes)};
}

// The reading that the decision takes, or InputError naming the best ones.
DecodedInput guess(std::string bytes, const std::string& source_lang) {
    const EncodingDecision decision = decide_encoding(bytes, source_lang);
    if (decision.as_utf8 || (decision.decided && decision.readings.front().encoding == "UTF-8"))
        return {{}, std::move(bytes)};
    if (decision.first_invalid) refuse_if_mixed(bytes);
    if (decision.decided) return convert(bytes, {decision.readings.front().encoding, guessed_reason(source_lang)});
    if (decision.readings.empty())
        throw InputError(
            "encodage du fichier non reconnu : ce n'est pas de l'UTF-8, et aucun des encodages essayés pour " +
            source_language(source_lang) + " ne le lit ; indiquez-le avec --input_encoding NOM");
    throw InputError("encodage du fichier incertain : aucune lecture ne se détache nettement pour " +
                     source_language(source_lang) + " : " + describe_readings(decision) + ". " + convert_advice());
}

}  // namespace

DecodedInput require_utf8(std::string bytes, const std::string& source_lang, std::string_view extension) {
    const auto bad = utf8::find_invalid(bytes);
    if (!bad) return {{}, std::move(bytes)};
    std::string seems;
    std::string encoding = "NOM";
    if (const ByteOrderMark mark = byte_order_mark(bytes); !mark.encoding.empty() && mark.encoding != "UTF-8") {
        encoding = mark.encoding.substr(0, 6);  // UTF-16 or UTF-32: iconv then reads the mark
        seems = " (il est en " + std::string(mark.encoding) + ", d'après sa marque d'ordre des octets)";
    } else if (const EncodingDecision decision = decide_encoding(bytes, source_lang); decision.decided) {
        encoding = decision.readings.front().encoding;
        seems = " (il semble en " + encoding + ", d'après son contenu et " + source_language(source_lang) + ")";
    }
    throw InputError(utf8::not_utf8_message(*bad) + ". Un fichier ." + std::string(extension) +
                     " est toujours en UTF-8" + seems +
                     " : convertissez-le, par exemple : " + iconv_example(encoding, extension));
}

DecodedInput decode_input(std::string bytes, const std::string& input_encoding, const std::string& source_lang) {
    if (input_encoding.empty() || names_utf8(input_encoding)) return keep_utf8(std::move(bytes), source_lang);
    const bool automatic = input_encoding == kAuto;
    // UTF-8 where a name was asked for deserves a line too.
    const auto utf8_because = [&](const std::string& reason) {
        return automatic
                   ? Choice{}
                   : Choice{"UTF-8", reason + ", et non " + input_encoding + " comme demandé par --input_encoding"};
    };
    const ByteOrderMark mark = byte_order_mark(bytes);
    if (mark.encoding == "UTF-8") {
        if (const auto bad = utf8::find_invalid(bytes)) throw InputError(broken_utf8_message(*bad));
        Choice choice = utf8_because(kByMark);
        return {{std::move(choice.encoding), std::move(choice.reason), false}, std::move(bytes)};
    }
    if (!mark.encoding.empty())
        return convert(std::string_view(bytes).substr(mark.length), {std::string(mark.encoding), kByMark});
    if (automatic) return guess(std::move(bytes), source_lang);
    if (!utf8::find_invalid(bytes) && !is_ascii(bytes)) {
        Choice choice = utf8_because("son contenu étant de l'UTF-8 valide");
        return {{std::move(choice.encoding), std::move(choice.reason), false}, std::move(bytes)};
    }
    if (!names_unicode(input_encoding)) {
        refuse_if_mixed(bytes);
        refuse_if_unicode_without_mark(bytes, input_encoding, source_lang);
    }
    return convert(bytes, {input_encoding, "comme demandé par --input_encoding"});
}

std::string with_encoding(const std::string& message, const DecodedInput& input, const std::string& input_encoding) {
    if (input_encoding.empty() || names_utf8(input_encoding)) return message;
    return message + " Encodage utilisé : " +
           (input.encoding.empty() ? "UTF-8, son contenu étant de l'UTF-8 valide"
                                   : input.encoding + ", " + input.reason) +
           ".";
}

namespace {

std::string describe_line(const subtitles::UntakenLine& line) {
    return "ligne " + std::to_string(line.number) + " « " + platform::excerpt(line.content) + " »";
}

// "1 sous-titre lu", "2 sous-titres lus", "0 ligne de temps non lue"...
std::string count_of(std::size_t count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count > 1 ? plural : singular);
}

}  // namespace

ReadingReport report_reading(const subtitles::Document& document) {
    return {document.subtitles.size(), document.unread_timing_lines, document.first_unread_timing_line,
            document.first_untaken, document.lenient};
}

std::string describe_reading(const ReadingReport& report) {
    const std::size_t cues = report.cues;
    const std::size_t unread = report.unread_timing_lines;
    std::string summary = count_of(cues, "sous-titre lu", "sous-titres lus") + ", " +
                          count_of(unread, "ligne de temps vue mais non lue", "lignes de temps vues mais non lues");
    if (report.first_unread_timing_line)
        summary +=
            std::string(unread > 1 ? " (la première : " : " (") + describe_line(*report.first_unread_timing_line) + ")";
    if (report.first_untaken) summary += ", première ligne non reprise : " + describe_line(*report.first_untaken);
    summary += ".";
    if (report.lenient && report.lenient->whole)
        summary += " L'option --lenient lirait tout le fichier (" +
                   count_of(report.lenient->cues, "sous-titre", "sous-titres") + ").";
    else if (report.lenient && report.lenient->cues > cues)
        summary += " L'option --lenient lirait " + count_of(report.lenient->cues, "sous-titre", "sous-titres") + ".";
    return summary;
}

void check_reading(const subtitles::Document& document) {
    if (document.whole()) return;
    const std::size_t unread = document.unread_timing_lines;
    if (document.subtitles.empty())
        throw InputError("aucun sous-titre reconnu dans le fichier : " + describe_reading(report_reading(document)));
    if (unread * 2 > unread + document.subtitles.size())
        throw InputError("plus de la moitié des lignes de temps ne sont pas lues, rien n'est traduit : " +
                         describe_reading(report_reading(document)));
}

}  // namespace encoding
