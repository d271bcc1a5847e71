// The server's list of languages, asked once at start: a pair it does not offer
// is better said at once than at the first film.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.hpp"

namespace server {

// The address of the list beside a translation address: ".../translate" gives
// ".../languages"; nothing for an address that does not end in "/translate".
std::optional<std::string> languages_url(std::string_view translate_url);

// What the server's answer to /languages (a JSON list of {"code", "name",
// "targets"}) says of translating `source` into `targets`: nothing when it
// offers every pair, when the source is "auto" (detected by the server), or
// when the answer is not such a list (a status other than
// 2xx, not JSON, nested deeper than a few levels, not a list of objects with a
// "code"); otherwise a French line that names the pair and what the server
// offers from that source (or, when it lacks the source, which sources it has).
// The codes it quotes go through server_excerpt with `key`.
std::optional<std::string> unsupported_pair(const platform::HttpResponse& reply, std::string_view source,
                                            const std::vector<std::string>& targets, std::string_view key = {});

// The longest text the server takes, in characters, from its answer to
// /frontend/settings (a JSON object whose "charLimit" is a positive integer);
// nothing for no limit (-1), a status other than 2xx, or any other answer.
std::optional<std::size_t> text_limit_in(const platform::HttpResponse& reply);

// Asks `client` for the settings beside `translate_url` (".../frontend/settings"), once, and reads
// them with text_limit_in; a server that cannot be reached, or has no such page, gives nothing.
std::optional<std::size_t> ask_text_limit(const std::string& translate_url, platform::HttpClient& client);

// Asks `client` for the list beside `translate_url`, once, and reads it with
// unsupported_pair; a server that cannot be reached gives nothing.
std::optional<std::string> check_languages(const std::string& translate_url, std::string_view source,
                                           const std::vector<std::string>& targets, platform::HttpClient& client,
                                           std::string_view key = {});

}  // namespace server
