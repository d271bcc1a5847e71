// The server's words in our messages: quoted only when they cannot give away
// the API key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

// What stands for server text that repeats the key.
inline constexpr std::string_view kKeyWithheld = "[masqué : il reprend la clé d'API]";

// Whether `text`, written by a server, repeats `key` in whole or in part: any
// kKeyRun characters of it in a row (the whole key when it is shorter), in any
// case, as written or once JSON escapes (\/, \u0041), %XX escapes and HTML
// character references (&#47;, &amp;) are undone, even several times over,
// and also once invisible characters (U+200B-U+200F, U+2060, U+FEFF...),
// spaces and the ASCII characters other than letters and digits are taken out
// of both ("s k-a\u200Bb..." repeats "sk-ab..."). Never for an empty key.
inline constexpr std::size_t kKeyRun = 6;
bool repeats_key(std::string_view text, std::string_view key);

// `text` as an excerpt of at most `max_bytes` (see platform::excerpt), or
// kKeyWithheld, whole, when it repeats `key`. Every line that shows what a
// server wrote goes through here.
std::string server_excerpt(std::string_view text, std::string_view key, std::size_t max_bytes = 80);

// The same between « and ».
std::string quoted_server_text(std::string_view text, std::string_view key, std::size_t max_bytes = 80);

}  // namespace server
