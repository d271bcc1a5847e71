// Translates the cues of one file: one request per distinct text, with optional
// retries and optionally several requests in flight at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.hpp"
#include "subtitles/subtitle.hpp"
#include "translation/request_plan.hpp"
#include "translation/settings.hpp"

namespace translation {

struct ExchangeOptions {
    platform::HttpTimeouts timeouts;                    // connect within 10 s, whole exchange within 60 s
    int retries = 0;                                    // further tries after a passing failure
    int parallel_requests = 1;                          // cues of the same file in flight at once
    std::chrono::milliseconds first_retry_delay{1000};  // doubled at each try...
    std::chrono::milliseconds max_retry_delay{30000};   // ...up to this, Retry-After included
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
    // first failure, once its retries are spent, ends the work: it is thrown
    // with the cue it concerns, no further request is started and no cue is
    // changed. Connections are kept alive from one file to the next.
    // `on_progress`, if given, hears of the cues done after every request (from
    // any of the workers).
    using Progress = std::function<void(std::size_t done, std::size_t total)>;
    void translate(std::vector<subtitles::Subtitle>& cues, const ServiceSettings& service,
                   const std::string& target_lang, const Progress& on_progress = {});
    // The same along a plan that plan_requests made of these very cues with
    // `service.layout`: one plan serves every language a file goes into.
    void translate(const RequestPlan& plan, std::vector<subtitles::Subtitle>& cues, const ServiceSettings& service,
                   const std::string& target_lang, const Progress& on_progress = {});

private:
    std::string translate_with_retries(platform::HttpClient& client, const std::string& text,
                                       const ServiceSettings& service, const std::string& target_lang);
    void ensure_clients(std::size_t count);

    ExchangeOptions options_;
    ClientFactory factory_;
    std::vector<std::unique_ptr<platform::HttpClient>> clients_;  // one per worker
};

}  // namespace translation
