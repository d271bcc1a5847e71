// One exchange with a LibreTrad server: the text of one cue, translated.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/http_client.hpp"
#include "translation/settings.hpp"

namespace translation {

// The server answered, but not with a usable translation. French message.
class TranslationError : public std::runtime_error {
public:
    TranslationError(const std::string& message, const platform::HttpResponse& reply)
        : std::runtime_error(message), status_(reply.status), retry_after_(reply.retry_after) {}
    // An overloaded or rate-limiting server (429, 5xx) may answer later.
    bool passing() const { return status_ == 429 || status_ >= 500; }
    std::optional<std::chrono::seconds> retry_after() const { return retry_after_; }

private:
    long status_;
    std::optional<std::chrono::seconds> retry_after_;
};

// Posts {"q": text, "source": service.source_lang, "target": target_lang} to the service's url and
// returns the member "translatedText" of the JSON answer, whatever the HTTP
// status, with its tags removed and no empty line left in it.
// Throws platform::HttpError when no reply comes, TranslationError when the
// reply is not JSON or holds no string "translatedText".
std::string translate_text(const std::string& text, const ServiceSettings& service, const std::string& target_lang,
                           platform::HttpClient& client);

// The same over a connection of its own.
std::string translate_text(const std::string& text, const ServiceSettings& service, const std::string& target_lang);

}  // namespace translation
