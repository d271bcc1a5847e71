// Which encoding a file is in when it is not plain UTF-8: the encodings that its
// source language makes likely, each read and judged by the letters it gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utf8/utf8.hpp"

namespace encoding {

// One way to read a file.
struct EncodingReading {
    std::string encoding;     // as iconv names it; "UTF-8" for 7-bit text taken as it is
    std::string sample;       // a word as this reading gives it, for a message: "You’re", "Youíre"
    std::string language;     // in French ("russe"), when the reading fits another language than the source
    std::size_t penalty = 0;  // what counts against it: controls, odd symbols, letters foreign to the language
    std::size_t letters = 0;  // the letters of the source language beyond ASCII
    bool plausible = false;   // reads as text of the source language
};

// What a file's bytes allow.
struct EncodingDecision {
    bool as_utf8 = false;  // nothing to decide: UTF-8 as it is
    // The distinct readings of the candidates that convert, the most plausible first.
    std::vector<EncodingReading> readings = {};
    bool decided = false;                                  // readings[0] is clearly the one
    std::optional<utf8::InvalidSequence> first_invalid{};  // where the bytes stop being UTF-8, if they do
};

// The legacy encodings of a language ("en", "pt-BR", "zh-Hant"), the most usual
// first; empty for a language the table lacks.
std::vector<std::string> legacy_encodings(std::string_view language);

// The name of the language in French ("anglais"), or "" for one the table lacks.
std::string language_name(std::string_view language);

// Decides how to read `bytes`, which carry no byte-order mark. UTF-16 without a
// mark (every other byte zero in its ASCII) is read as such, and UTF-32 (three
// bytes of four zero); 7-bit text with the
// escapes of ISO-2022-JP, -KR or -CN, HZ or UTF-7 is read in those and as it is;
// text that is not UTF-8 in the legacy encodings of `source_lang`, uchardet's
// guess and the main encoding of every other language of the table. Each reading
// is scored against the letters of the language (of every language, for one the
// table lacks); a reading wins only when it is plausible, every other one is
// clearly worse, and none fits another language better. Other UTF-8 text gives
// no reading at all (as_utf8). The bytes are checked for UTF-8 once, here:
// first_invalid says what the check found.
// The detectors beside the decision's own scoring: the program uses both;
// bench/encoding_sweep turns each off to measure what it brings.
struct DecisionParts {
    bool uchardet = true;      // its guess is one more candidate
    bool icu_detector = true;  // ucsdet's frequencies, for the double-byte encodings
};

EncodingDecision decide_encoding(std::string_view bytes, std::string_view source_lang, DecisionParts parts = {});

// "--input_encoding WINDOWS-1252 lirait « You’re », --input_encoding MAC-CENTRALEUROPE
// lirait « Youíre »": the two or three best readings, for a message.
std::string describe_readings(const EncodingDecision& decision);

}  // namespace encoding
