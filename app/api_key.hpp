// The server's API key: read from a file or from the environment, never from
// the command line, which every user of the machine can see.
#pragma once

#include <stdexcept>
#include <string>

#include "translation/settings.hpp"

namespace app {

// The key cannot be read. The message is in French and never holds the key.
class ApiKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kApiKeyVariable = "LIBRETRAD_API_KEY";

struct ApiKeyReading {
    server::ApiKey key;   // empty when none is given
    std::string warning;  // a line to print, when the file can be read by others
};

// The first line of `key_file` when one is named (a symbolic link is followed),
// else the variable LIBRETRAD_API_KEY when set and not empty, else no key.
// A byte order mark before it and spaces around it are dropped; it must then
// be visible ASCII. Throws ApiKeyError when the file cannot be read, when the
// line is longer than 64 Kio (never cut), or when it holds no such key.
ApiKeyReading read_api_key(const std::string& key_file);

}  // namespace app
