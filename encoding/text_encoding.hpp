// Character encodings: conversion by glibc's iconv (and HZ, which it lacks), guessing by uchardet.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace encoding {

// A conversion that cannot be done; the message says why, in French.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when iconv can convert text from `encoding` (any name or alias it knows,
// in any case: "WINDOWS-1252", "latin1", "GBK"...) to UTF-8, or it is HZ (RFC 1843).
bool can_convert_to_utf8(const std::string& encoding);

// The whole of `bytes` converted from `encoding` to UTF-8. Throws EncodingError
// when the encoding is unknown, when a byte sequence is not valid in it (the
// message gives its place), or when the text ends in the middle of a character.
std::string convert_to_utf8(std::string_view bytes, const std::string& encoding);

// An encoding's name as names are compared: in capitals, without "-" and "_" ("utf-8" and "UTF8" alike).
std::string encoding_key(std::string_view name);

// The encoding that uchardet sees in `bytes`, as a name iconv mostly knows
// ("WINDOWS-1251", "GB18030", "UTF-16"...), or "" when it cannot tell.
std::string guess_encoding(std::string_view bytes);

}  // namespace encoding
