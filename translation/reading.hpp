// From the bytes of a file to its cues: the encoding it is read in, and the lines
// that tell the user what the reading did or left aside.
#pragma once

#include <stdexcept>
#include <string>

#include "subtitles/srt_reader.hpp"

namespace translation {

// A file whose text cannot be taken: not in the encoding expected, impossible to
// convert, or too little of it read as cues. The message, in French, says what to do.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file's text in UTF-8.
struct DecodedInput {
    std::string text;
    std::string encoding;  // what it was read as, when that is worth a line: empty for UTF-8 as asked
    std::string reason;    // why that encoding, as a French phrase
    bool converted = false;
};

// `input_encoding` is "" (or "UTF-8") for UTF-8 only, "auto", or an encoding that
// iconv knows. With "auto", a byte-order mark decides (UTF-8, UTF-16 or UTF-32,
// either order), valid UTF-8 stays as it is, and otherwise uchardet's guess is
// converted. With a name, a byte-order mark still decides, and so does text
// that is valid UTF-8 beyond plain ASCII: converting it from anything else would
// garble it. Throws InputError, saying why and what to do.
DecodedInput decode_input(std::string bytes, const std::string& input_encoding);

// The line that names the encoding a file was read in, or "" when it was UTF-8 as asked.
std::string encoding_notice(const std::string& file_path, const DecodedInput& input);

// Throws InputError when the reading leaves too much aside: text but no cue at
// all, or more than half of the timing lines unread.
void check_reading(const subtitles::SrtDocument& document);

// The line for a file that is translated but kept, because the reading left text
// aside; `written` says what was written ("out/a-fr.srt est écrit").
std::string untaken_notice(const std::string& file_path, const std::string& written,
                           const subtitles::SrtDocument& document);

}  // namespace translation
