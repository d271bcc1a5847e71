// Translates the cues of one file: each distinct text sent once, alone or with
// others in a list, in pieces where the server limits a text's length, with
// optional retries and optionally several requests in flight at once.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/text_limit.hpp"
#include "memory/memory.hpp"
#include "platform/http_client.hpp"
#include "server/reply.hpp"
#include "subtitles/subtitle.hpp"
#include "translation/request_plan.hpp"
#include "translation/settings.hpp"

namespace translation {

struct ExchangeOptions {
    platform::HttpTimeouts timeouts;                    // see platform::HttpTimeouts for the defaults
    int retries = 0;                                    // further tries after a transient failure
    int parallel_requests = 1;                          // requests of the same file in flight at once
    int batch_size = 1;                                 // texts of the same file in one request, as a list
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
    explicit CueError(const std::string& message, bool text_at_fault = false)
        : std::runtime_error(message), text_at_fault_(text_at_fault) {}
    // The server failed on this cue's text sent alone (a 5xx, a broken exchange) while it answered the other
    // texts of the file: the same file, unchanged, would fail the same way.
    bool text_at_fault() const { return text_at_fault_; }

private:
    bool text_at_fault_;
};

// A limit learned while a language of a file was translated makes one of the
// plan's sentences over several cues longer than the server takes: the plan is
// to be made again (plan_for) and the language translated again along it; what
// was answered is not asked again.
class PlanOutdated : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
    // no cue is changed (see OnFailure). Up to `batch_size` texts go in one request, as a list
    // (one text alone goes as it is); a text longer than the server's limit goes
    // in pieces (cut_to_limit). A refusal "request (N) exceeds text limit (L)"
    // teaches the limit: of the list's length when N is its number of texts
    // (the batch goes down to L, or half), else of a text's (L); the texts are
    // then sent again within it, and the limit lasts until start_file. A failed
    // request is retried whole. Texts sent together that the server still fails
    // on (a 5xx, an exchange broken or out of time) once their retries are spent
    // go again in parts: the first alone, then the others together, else by
    // halves, down to single texts, each with its retries; a text that fails
    // alone fails the work, its CueError naming its cue and quoting its text.
    // Halves that pass where the whole failed lower the batch until start_file
    // (said once per file, see take_warnings). Connections are kept alive from one file
    // to the next. With a translation memory, the texts it knows are not sent, and every answer is kept in it as soon
    // as it arrives, failure or not later on. `on_progress`, if given, hears of the cues done (those from the memory
    // first, all at once, then after every request, from any of the workers),
    // and of how many of them came from the memory.
    using Progress = std::function<void(std::size_t done, std::size_t total, std::size_t from_memory)>;
    // What the work took: its distinct texts, and how many the memory knew.
    struct Texts {
        std::size_t total = 0;
        std::size_t from_memory = 0;
    };
    // What a failure leaves of the cues: unchanged, or, for cues that are not needed once the work has
    // failed (a copy, or a file's cues for its last language), partly translated. Then each translation
    // goes into its cues as it comes, when the plan lets it (parts_are_lone_cues), and is not held
    // besides them until the last one is in.
    enum class OnFailure { unchanged, spent };
    Texts translate(std::vector<subtitles::Subtitle>& cues, const server::ServiceSettings& service,
                    const std::string& target_lang, const Progress& on_progress = {});
    // The same along a plan that plan_requests made of these very cues with
    // `service.layout`: one plan serves every language a file goes into.
    Texts translate(const RequestPlan& plan, std::vector<subtitles::Subtitle>& cues,
                    const server::ServiceSettings& service, const std::string& target_lang,
                    const Progress& on_progress = {}, OnFailure on_failure = OnFailure::unchanged);
    // The same, the plan made again (plan_for) when a limit learned on the way
    // makes one of its sentences too long for the server (PlanOutdated): of
    // `planned` when given, cues with the same texts that outlive `cues` (the
    // plan views their texts, and serves further languages), else of `cues`.
    Texts translate_along(RequestPlan& plan, std::vector<subtitles::Subtitle>& cues,
                          const server::ServiceSettings& service, const std::string& target_lang,
                          const Progress& on_progress = {}, const std::vector<subtitles::Subtitle>* planned = nullptr,
                          OnFailure on_failure = OnFailure::unchanged);

    // The plan of these cues, within the limit known now (see plan_requests).
    RequestPlan plan_for(const std::vector<subtitles::Subtitle>& cues, const server::ServiceSettings& service) const;
    // A new file: the limits refusals taught are forgotten (a server may refuse once what
    // it takes later, and a limit learned wrongly must not cut or slow every file of the run).
    void start_file();

    // The lines for the user since the last call: the memory's, and what the
    // server taught of its limits (each said once in a run).
    std::vector<std::string> take_warnings();

    // The server's limits as known now: the longest text (0: none known) and
    // the texts sent in one request. A refusal teaches them (see translate).
    std::size_t text_limit(const server::ServiceSettings& service) const;
    std::size_t batch_size() const { return batch_size_.load(); }

private:
    struct Item;
    struct Limits;
    struct Answers {
        std::vector<std::string> translations;  // one per request
        std::vector<bool> whole;                // its text was not cut between words
    };
    static constexpr int kPlans = 3;  // plans made for one language of a file, at most
    std::vector<std::string> send_items(platform::HttpClient& client, const std::vector<Item>& items,
                                        const server::ServiceSettings& service, const std::string& target_lang,
                                        const Limits& used, const std::atomic<bool>& stop);
    // How texts sent together are tried again: as `retries` says while a failure may pass (a 5xx, a 429, an
    // exchange broken, out of time or out of reach); with `end_at_server_fault`, not after a failure of the
    // server's own, whose halves are the next try; not once `stop` is set; `server_fault_seen`, if given, is
    // set when a try met a failure of the server's own.
    struct Tries {
        int retries = 0;
        bool end_at_server_fault = false;
        const std::atomic<bool>* stop = nullptr;
        bool* server_fault_seen = nullptr;
    };
    std::vector<std::string> exchange_with_retries(platform::HttpClient& client, const std::vector<Item>& items,
                                                   std::size_t from, std::size_t to,
                                                   const server::ServiceSettings& service,
                                                   const std::string& target_lang, const Tries& tries);
    struct Split;
    bool send_part(Split& split, std::size_t from, std::size_t to);
    bool send_together(Split& split, std::size_t from, std::size_t to);
    std::vector<std::string> send_batch(platform::HttpClient& client, const std::vector<Item>& items, std::size_t from,
                                        std::size_t to, const server::ServiceSettings& service,
                                        const std::string& target_lang, const std::atomic<bool>& stop);
    void tell_split(std::size_t count, std::size_t learned);
    [[noreturn]] void send_again_within(const server::TranslationError& e, const std::exception_ptr& failure,
                                        const std::vector<Item>& items, std::size_t from, std::size_t to,
                                        const Limits& used, const server::ServiceSettings& service);
    Answers translate_requests(platform::HttpClient& client, const std::vector<const RequestPlan::Request*>& requests,
                               const server::ServiceSettings& service, const std::string& target_lang,
                               const std::atomic<bool>& stop);
    bool learn(const server::LimitRefusal& refusal, const std::vector<std::size_t>& lengths, const Limits& used,
               const server::ServiceSettings& service);
    void warn(std::string line);
    void ensure_clients(std::size_t count);
    struct Work;
    std::size_t recall(Work& work, const server::ServiceSettings& service, const std::string& target_lang);
    static void put(Work& work, std::size_t request, std::string translation);
    void send(Work& work, const server::ServiceSettings& service, const std::string& target_lang);
    static layout::TextPieces pieces_of(const RequestPlan::Request& request, std::size_t limit,
                                        const server::ServiceSettings& service);
    std::vector<std::size_t> take(Work& work);
    bool outdated(const Work& work, const server::ServiceSettings& service) const;
    bool probe_first(Work& work, const server::ServiceSettings& service);
    void fail(Work& work, const std::vector<std::size_t>& taken, const std::exception& e,
              const std::string& quoted = {}, bool text_at_fault = false);
    void fail_alone(Work& work, std::size_t request, const std::exception_ptr& failure, bool others_passed,
                    const server::ServiceSettings& service);
    void fail_part(Work& work, const std::vector<std::size_t>& requests, const std::exception_ptr& failure);
    void run_worker(Work& work, std::size_t worker, const server::ServiceSettings& service,
                    const std::string& target_lang, bool once = false);

    ExchangeOptions options_;
    ClientFactory factory_;
    std::vector<std::unique_ptr<platform::HttpClient>> clients_;  // one per worker
    std::unique_ptr<memory::TranslationMemory> memory_;           // when asked for
    std::atomic<std::size_t> learned_limit_{0};                   // the longest text a refusal taught; 0: none
    std::unordered_map<std::string, std::string> earlier_;        // answers of a plan made again, by language and text
    std::atomic<std::size_t> batch_size_;                         // lowered by a refusal of a list
    std::atomic<std::size_t> largest_batch_sent_{1};              // the most texts the server took in one request
    std::atomic<std::size_t> longest_text_sent_{0};               // the longest text it took
    std::mutex warnings_mutex_;
    std::vector<std::string> warnings_;
    bool told_limit_ = false;
    bool told_batch_ = false;
    bool told_split_ = false;  // in this file
};

}  // namespace translation
