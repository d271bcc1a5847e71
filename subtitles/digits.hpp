// The decimal digits of every script, which cue numbers and times may be written in.
#pragma once

namespace subtitles {

// True for every character of Unicode category Nd (decimal digits of all scripts).
bool is_decimal_digit(char32_t c);

// The value of a decimal digit of any script (0 to 9), or -1 for any other character.
int decimal_digit_value(char32_t c);

}  // namespace subtitles
