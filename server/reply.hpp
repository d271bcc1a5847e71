// What a reply of a LibreTrad server means: a translation, or why there is none.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.hpp"
#include "server/service.hpp"

namespace server {

// The server refused a text longer than its limit, or a list longer than its batch limit:
// "request (N) exceeds text limit (L)".
struct LimitRefusal {
    std::size_t size = 0;   // N: the text's length, or the list's number of items
    std::size_t limit = 0;  // L
};

// The server answered, but not with a usable translation. French message.
class TranslationError : public std::runtime_error {
public:
    TranslationError(const std::string& message, const platform::HttpResponse& reply,
                     std::optional<LimitRefusal> limit_refusal = std::nullopt)
        : std::runtime_error(message),
          status_(reply.status),
          retry_after_(reply.retry_after),
          limit_refusal_(limit_refusal) {}
    // An overloaded or rate-limiting server (429, 5xx) may answer later.
    bool transient() const { return status_ == 429 || status_ >= 500; }
    std::optional<std::chrono::seconds> retry_after() const { return retry_after_; }
    long status() const { return status_; }
    // Set when the server refused the request as larger than its limit (a 400).
    const std::optional<LimitRefusal>& limit_refusal() const { return limit_refusal_; }

private:
    long status_;
    std::optional<std::chrono::seconds> retry_after_;
    std::optional<LimitRefusal> limit_refusal_;
};

// JSON nested deeper than this is refused unread: no real reply comes near it.
inline constexpr int kMaxJsonDepth = 32;

// What becomes of the tags of an answer: removed (remove_tags), kept for the
// formatting to repair (--keep_formatting), or kept as they are, the source
// holding such letters as text (Subtitle::tags_are_text).
enum class AnswerTags { removed, repaired, text };

// The translation of `source` in `reply`: the member "translatedText" of the
// JSON object in the body of a success (2xx), with its tags as `tags` says and
// its text cleaned (see clean_text). Any other status is a failure, whatever
// its body holds.
// Throws TranslationError when the status is not 2xx, when the body is not
// JSON, is nested deeper than kMaxJsonDepth, holds no string "translatedText",
// when that text holds a line that reads as a timing line, or when it is empty
// while `source` holds visible text. The message names the status, what came
// instead (a redirect and its address, an interim status, an error member, a
// text over the server's limit, compression not asked for) and quotes at most a
// short excerpt of the server's words, escaped, or, where they repeat any part
// of `key`, kKeyWithheld instead (see repeats_key). A 403, or a 400 that asks
// for a key ("... to get an API key"), says that the server refused the key and
// where it was read, or, without a key, how to give one, and quotes where the
// server says a key is to be had. With `tags`, what becomes of the answer's tags.
std::string read_translation(const platform::HttpResponse& reply, std::string_view source, const ApiKey& key = {},
                             AnswerTags tags = AnswerTags::removed);

// The translations of a list `q`: the reply's "translatedText" must be a list of strings, one per
// source, in order; each is checked and cleaned as read_translation does one, with tags[i] (or
// `AnswerTags::removed` for all when `tags` is empty). Throws TranslationError as read_translation
// does, and when "translatedText" is a string or a list of another length or holds something else
// than strings: the translations are never shifted onto other texts.
std::vector<std::string> read_translations(const platform::HttpResponse& reply,
                                           const std::vector<std::string_view>& sources, const ApiKey& key = {},
                                           const std::vector<AnswerTags>& tags = {});

}  // namespace server
