// What a reply of a LibreTrad server means: a translation, or why there is none.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"
#include "translation/settings.hpp"

namespace translation {

// The server answered, but not with a usable translation. French message.
class TranslationError : public std::runtime_error {
public:
    TranslationError(const std::string& message, const platform::HttpResponse& reply)
        : std::runtime_error(message), status_(reply.status), retry_after_(reply.retry_after) {}
    // An overloaded or rate-limiting server (429, 5xx) may answer later.
    bool transient() const { return status_ == 429 || status_ >= 500; }
    std::optional<std::chrono::seconds> retry_after() const { return retry_after_; }

private:
    long status_;
    std::optional<std::chrono::seconds> retry_after_;
};

// JSON nested deeper than this is refused unread: no real reply comes near it.
inline constexpr int kMaxJsonDepth = 32;

// What becomes of the tags of an answer: removed (remove_tags), kept for the
// formatting to repair (--keep_formatting), or kept as they are, the source
// holding such letters as text (Subtitle::tags_are_text).
enum class AnswerTags { removed, repaired, text };

// The translation of `source` in `reply`: the member "translatedText" of the
// JSON object in its body, whatever the status, with its tags as `tags` says
// and its text cleaned (see clean_text).
// Throws TranslationError when the body is not JSON, is nested deeper than
// kMaxJsonDepth, holds no string "translatedText", when that text holds a line
// that reads as a timing line, or when it is empty while `source` holds visible
// text. The message names the status, what came instead (a redirect and its
// address, an interim status, an error member, compression not asked for) and
// quotes at most a short excerpt of the server's words, escaped, or, where
// they repeat any part of `key`, kKeyWithheld instead (see repeats_key). A 403 says that the server refused the key and
// where it was read, or, without a key, that the server may need one. With
// `tags`, what becomes of the answer's tags.
std::string read_translation(const platform::HttpResponse& reply, std::string_view source, const ApiKey& key = {},
                             AnswerTags tags = AnswerTags::removed);

}  // namespace translation
