// From the bytes of a file to its cues: the encoding it is read in, and what the
// reading left aside.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "subtitles/document.hpp"

namespace encoding {

// A file whose text cannot be taken: not in the encoding expected, impossible to
// convert, or too little of it read as cues. The message, in French, says what to do.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encoding a file was read in, and why.
struct EncodingRead {
    std::string encoding;  // what it was read as, when that is worth a line: empty for UTF-8 as asked
    std::string reason;    // why that encoding, as a French phrase ("d'après sa marque d'ordre des octets")
    bool converted = false;
};

// A file's text in UTF-8: checked well-formed, unless `converted` (then iconv wrote it).
struct DecodedInput : EncodingRead {
    std::string text;
};

// `input_encoding` is "" (or "UTF-8") for UTF-8 only, "auto", or an encoding that
// iconv knows; `source_lang` is the language the text is in. A byte-order mark
// decides (UTF-8, UTF-16 or UTF-32, either order). With "auto", the encodings
// that the language makes likely are each read and the one that clearly reads as
// the language is taken (decide_encoding); UTF-8 stays as it is unless it is
// UTF-16 without a mark or the 7-bit escapes of another encoding. With a name,
// text that is valid UTF-8 beyond plain ASCII stays UTF-8 too: converting it
// from anything else would garble it. With UTF-8 only, text that is not (or
// that decide_encoding reads as something else) is refused, the message naming
// what the same decision would take. Throws InputError, saying why and what to do:
// when no reading clearly wins, the message names the best ones and the
// --input_encoding that would impose each.
DecodedInput decode_input(std::string bytes, const std::string& input_encoding, const std::string& source_lang);

// A file of a format that is UTF-8 by definition, whose `extension` (without its
// dot) the advice names: its bytes as they are if well-formed UTF-8, else
// InputError naming the encoding they seem to be in and the conversion to make
// (no option applies).
DecodedInput require_utf8(std::string bytes, const std::string& source_lang, std::string_view extension);

// `message` (why a file could not be read), followed, unless the file was to be
// UTF-8 only, by the encoding it was read in.
std::string with_encoding(const std::string& message, const DecodedInput& input, const std::string& input_encoding);

// What a reading read and left aside, without the cues.
struct ReadingReport {
    std::size_t cues = 0;
    std::size_t unread_timing_lines = 0;
    std::optional<subtitles::UntakenLine> first_unread_timing_line;
    std::optional<subtitles::UntakenLine> first_untaken;
    std::optional<subtitles::LenientForecast> lenient;  // after a default reading only
};

ReadingReport report_reading(const subtitles::Document& document);

// "2 sous-titres lus, 1 ligne de temps vue mais non lue (ligne 6 « … »), première
// ligne non reprise : ligne 5 « 2 ». L'option --lenient lirait tout le fichier (3
// sous-titres).": the words for a reading that left something aside, in the
// message of InputError and in the line for a file kept for that reason.
std::string describe_reading(const ReadingReport& report);

// Throws InputError when the reading leaves too much aside: text but no cue at
// all, or more than half of the timing lines unread.
void check_reading(const subtitles::Document& document);

}  // namespace encoding
