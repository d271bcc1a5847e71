// Translates the cues of one file: one request per distinct text, with optional
// retries and optionally several requests in flight at once.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http_client.hpp"
#include "subtitles/subtitle.hpp"
#include "translation/memory.hpp"
#include "translation/request_plan.hpp"
#include "translation/settings.hpp"

namespace translation {

struct ExchangeOptions {
    platform::HttpTimeouts timeouts;                    // see platform::HttpTimeouts for the defaults
    int retries = 0;                                    // further tries after a transient failure
    int parallel_requests = 1;                          // requests of the same file in flight at once
    std::chrono::milliseconds first_retry_delay{1000};  // doubled at each try...
    std::chrono::milliseconds max_retry_delay{30000};   // ...up to this, Retry-After included
    std::string memory_file;                            // the translation memory; "" for none
};

// A cue could not be translated. The message names the cue and says why; the
// failure of the exchange itself (platform::HttpError, TranslationError) is
// kept within, as a nested exception.
class CueError : public std::runtime_error, public std::nested_exception {
public:
    // To be made while the exchange's failure is being handled.
    explicit CueError(const std::string& message) : std::runtime_error(message) {}
};

using ClientFactory = std::function<std::unique_ptr<platform::HttpClient>(const platform::HttpTimeouts&)>;

// libcurl clients.
std::unique_ptr<platform::HttpClient> make_curl_client(const platform::HttpTimeouts& timeouts);

class CueTranslator {
public:
    explicit CueTranslator(ExchangeOptions options = {}, ClientFactory factory = make_curl_client);
    ~CueTranslator();
    CueTranslator(const CueTranslator&) = delete;
    CueTranslator& operator=(const CueTranslator&) = delete;

    // Replaces every cue's text with its translation into `target_lang` (see
    // translate_text), laid out as `service.layout` asks (see plan_requests and
    // apply_translations). A text that comes back in the file is sent once. The
    // first failure, once its retries are spent, ends the work: it is thrown as
    // a CueError naming the cue it concerns, no further request is started and
    // no cue is changed. Connections are kept alive from one file to the next.
    // With a translation memory, the texts it knows are not sent, and every
    // answer is kept in it as soon as it arrives, failure or not later on.
    // `on_progress`, if given, hears of the cues done (those from the memory
    // first, all at once, then after every request, from any of the workers),
    // and of how many of them came from the memory.
    using Progress = std::function<void(std::size_t done, std::size_t total, std::size_t from_memory)>;
    // What the work took: its distinct texts, and how many the memory knew.
    struct Texts {
        std::size_t total = 0;
        std::size_t from_memory = 0;
    };
    Texts translate(std::vector<subtitles::Subtitle>& cues, const ServiceSettings& service,
                    const std::string& target_lang, const Progress& on_progress = {});
    // The same along a plan that plan_requests made of these very cues with
    // `service.layout`: one plan serves every language a file goes into.
    Texts translate(const RequestPlan& plan, std::vector<subtitles::Subtitle>& cues, const ServiceSettings& service,
                    const std::string& target_lang, const Progress& on_progress = {});

    // The memory's lines for the user since the last call (none without a memory).
    std::vector<std::string> take_memory_warnings();

private:
    std::string translate_with_retries(platform::HttpClient& client, const RequestPlan::Request& request,
                                       const ServiceSettings& service, const std::string& target_lang);
    void ensure_clients(std::size_t count);
    struct Work;
    std::size_t recall(Work& work, const ServiceSettings& service, const std::string& target_lang);
    void send(Work& work, const ServiceSettings& service, const std::string& target_lang);

    ExchangeOptions options_;
    ClientFactory factory_;
    std::vector<std::unique_ptr<platform::HttpClient>> clients_;  // one per worker
    std::unique_ptr<TranslationMemory> memory_;                   // when asked for
};

}  // namespace translation
