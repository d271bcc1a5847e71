#include "translation/cue_translator.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "translation/tags.hpp"
#include "translation/translator.hpp"

namespace translation {

namespace {

using std::chrono::milliseconds;

// Whether a failure may go away by itself, and how long the server asked us to wait.
struct Transience {
    bool transient = false;
    std::optional<std::chrono::seconds> retry_after;
};

Transience classify(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::HttpError& e) {
        return {e.transient(), std::nullopt};
    } catch (const TranslationError& e) {
        return {e.transient(), e.retry_after()};
    } catch (...) {
        return {};
    }
}

milliseconds retry_delay(const ExchangeOptions& options, int attempt, const Transience& why) {
    if (why.retry_after) return std::min<milliseconds>(*why.retry_after, options.max_retry_delay);
    thread_local std::minstd_rand random(std::random_device{}());
    const auto base = options.first_retry_delay * (1LL << std::min(attempt, 20));
    // Up to a fifth less, so that clients that failed together do not come back together.
    const double jitter = std::uniform_real_distribution<double>(0.8, 1.0)(random);
    return std::min(milliseconds(static_cast<long long>(static_cast<double>(base.count()) * jitter)),
                    options.max_retry_delay);
}

std::string describe_request(const std::vector<subtitles::Subtitle>& cues, const RequestPlan::Request& request,
                             const std::exception& e) {
    const std::string first = std::to_string(request.first_cue + 1);
    const std::string of = " sur " + std::to_string(cues.size()) + ") : " + e.what();
    if (request.first_count == 1)
        return "traduction du sous-titre " + cues[request.first_cue].index + " (n° " + first + of;
    const std::size_t last = request.first_cue + request.first_count - 1;
    return "traduction des sous-titres " + cues[request.first_cue].index + " à " + cues[last].index +
           ", envoyés ensemble (n° " + first + " à " + std::to_string(last + 1) + of;
}

}  // namespace

std::unique_ptr<platform::HttpClient> make_curl_client(const platform::HttpTimeouts& timeouts) {
    return std::make_unique<platform::CurlHttpClient>(timeouts);
}

CueTranslator::CueTranslator(ExchangeOptions options, ClientFactory factory)
    : options_(std::move(options)), factory_(std::move(factory)) {
    if (!options_.memory_file.empty()) memory_ = std::make_unique<TranslationMemory>(options_.memory_file);
}

CueTranslator::~CueTranslator() = default;

void CueTranslator::ensure_clients(std::size_t count) {
    while (clients_.size() < count) clients_.push_back(factory_(options_.timeouts));
}

std::string CueTranslator::translate_with_retries(platform::HttpClient& client, const RequestPlan::Request& request,
                                                  const ServiceSettings& service, const std::string& target_lang) {
    for (int attempt = 0;; ++attempt) {
        try {
            return translate_text(request.text, service, target_lang, client, request.tags_are_text);
        } catch (...) {
            const Transience why = classify(std::current_exception());
            if (!why.transient || attempt >= options_.retries) throw;
            std::this_thread::sleep_for(retry_delay(options_, attempt, why));
        }
    }
}

CueTranslator::Texts CueTranslator::translate(std::vector<subtitles::Subtitle>& cues, const ServiceSettings& service,
                                              const std::string& target_lang, const Progress& on_progress) {
    return translate(plan_requests(cues, service.layout), cues, service, target_lang, on_progress);
}

// One language of one file: the answers, and the requests still to send.
struct CueTranslator::Work {
    const RequestPlan& plan;
    const std::vector<subtitles::Subtitle>& cues;
    const Progress& on_progress;
    std::vector<std::string> translations;  // one per request
    std::vector<std::size_t> pending;       // the requests the memory did not answer, in order
    std::size_t remembered_cues = 0;        // the cues their answers serve
    std::size_t unsent_cues = 0;            // the cues served by texts with nothing to translate
};

CueTranslator::Texts CueTranslator::translate(const RequestPlan& plan, std::vector<subtitles::Subtitle>& cues,
                                              const ServiceSettings& service, const std::string& target_lang,
                                              const Progress& on_progress) {
    Work work{plan, cues, on_progress, std::vector<std::string>(plan.requests.size()), {}, 0, 0};
    const std::size_t remembered = recall(work, service, target_lang);
    send(work, service, target_lang);
    apply_translations(plan, work.translations, cues, service.layout, target_lang);
    return {plan.requests.size(), remembered};
}

std::vector<std::string> CueTranslator::take_memory_warnings() {
    return memory_ ? memory_->take_warnings() : std::vector<std::string>();
}

// The answers the memory knows; the others are left pending.
std::size_t CueTranslator::recall(Work& work, const ServiceSettings& service, const std::string& target_lang) {
    const std::vector<RequestPlan::Request>& requests = work.plan.requests;
    std::vector<std::optional<std::string>> known(requests.size());
    if (memory_) {
        std::vector<std::string_view> texts;
        texts.reserve(requests.size());
        for (const RequestPlan::Request& request : requests) texts.push_back(request.text);
        known = memory_->recall(service, target_lang, texts);
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].unsent) {
            work.translations[i] = clean_text(requests[i].text);
            work.unsent_cues += requests[i].cues;
            continue;
        }
        if (!known[i]) {
            work.pending.push_back(i);
            continue;
        }
        work.translations[i] = std::move(*known[i]);
        work.remembered_cues += requests[i].cues;
        ++count;
    }
    const std::size_t done = work.remembered_cues + work.unsent_cues;
    if (done > 0 && work.on_progress) work.on_progress(done, work.cues.size(), work.remembered_cues);
    return count;
}

// Sends the pending requests, keeping each answer in the memory as it arrives;
// throws the failure of the earliest cue, once the requests in flight are over.
void CueTranslator::send(Work& work, const ServiceSettings& service, const std::string& target_lang) {
    const std::vector<RequestPlan::Request>& requests = work.plan.requests;
    const std::vector<subtitles::Subtitle>& cues = work.cues;
    const std::size_t workers =
        std::min(work.pending.size(), static_cast<std::size_t>(std::max(1, options_.parallel_requests)));
    ensure_clients(workers);  // made here, on one thread

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{work.remembered_cues + work.unsent_cues};  // cues
    std::atomic<bool> failed{false};
    std::mutex failure_mutex;
    std::optional<CueError> failure;
    std::size_t failed_request = requests.size();

    auto run = [&](std::size_t worker) {
        platform::HttpClient& c = *clients_[worker];
        while (!failed.load()) {
            const std::size_t k = next.fetch_add(1);
            if (k >= work.pending.size()) return;
            const std::size_t i = work.pending[k];
            try {
                work.translations[i] = translate_with_retries(c, requests[i], service, target_lang);
                if (memory_) memory_->keep(service, target_lang, requests[i].text, work.translations[i]);
                const std::size_t finished = done += requests[i].cues;
                if (work.on_progress) work.on_progress(finished, cues.size(), work.remembered_cues);
            } catch (const std::exception& e) {
                std::lock_guard lock(failure_mutex);
                // Of failures in flight together, report the earliest cue's.
                if (i < failed_request) {
                    failed_request = i;
                    failure.emplace(describe_request(cues, requests[i], e));  // keeps `e` within
                }
                failed = true;
            }
        }
    };

    std::vector<std::jthread> helpers;  // joined on every way out
    try {
        for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(run, w);
    } catch (const std::system_error&) {
        // The system has no thread to spare: the workers already started, and this thread, do the work.
    }
    if (workers > 0) run(0);
    helpers.clear();
    if (failure) throw *failure;
}

}  // namespace translation
