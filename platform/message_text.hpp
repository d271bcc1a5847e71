// Pieces of text that messages and file names are made of: a pattern's fields
// filled in, a size in words.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// A field of a pattern, its braces included ("{url}"), and what stands for it.
struct Field {
    std::string_view name;
    std::string_view value;
};

// `pattern` with each field in it replaced by its value, in one pass from left
// to right: what a value holds is never read again as a field.
std::string fill_in(std::string_view pattern, std::initializer_list<Field> fields);

// A size for a message: "64 Mio", "1024,5 Mio", "64 Kio", "300 octets".
std::string size_text(std::uint64_t bytes);

}  // namespace platform
