#include "translation/cue_translator.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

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

std::string describe_cue(const std::vector<subtitles::Subtitle>& cues, std::size_t i, const std::exception& e) {
    return "traduction du sous-titre " + cues[i].index + " (n° " + std::to_string(i + 1) + " sur " +
           std::to_string(cues.size()) + ") : " + e.what();
}

}  // namespace

std::unique_ptr<platform::HttpClient> make_curl_client(const platform::HttpTimeouts& timeouts) {
    return std::make_unique<platform::CurlHttpClient>(timeouts);
}

CueTranslator::CueTranslator(ExchangeOptions options, ClientFactory factory)
    : options_(options), factory_(std::move(factory)) {}

CueTranslator::~CueTranslator() = default;

void CueTranslator::ensure_clients(std::size_t count) {
    while (clients_.size() < count) clients_.push_back(factory_(options_.timeouts));
}

std::string CueTranslator::translate_with_retries(platform::HttpClient& client, const std::string& text,
                                                  const std::string& url, const std::string& source_lang,
                                                  const std::string& target_lang) {
    for (int attempt = 0;; ++attempt) {
        try {
            return translate_text(text, url, source_lang, target_lang, client);
        } catch (...) {
            const Transience why = classify(std::current_exception());
            if (!why.transient || attempt >= options_.retries) throw;
            std::this_thread::sleep_for(retry_delay(options_, attempt, why));
        }
    }
}

void CueTranslator::translate(std::vector<subtitles::Subtitle>& cues, const std::string& url,
                              const std::string& source_lang, const std::string& target_lang,
                              const Progress& on_progress) {
    const std::size_t workers =
        std::min(cues.size(), static_cast<std::size_t>(std::max(1, options_.parallel_requests)));
    ensure_clients(workers);  // made here, on one thread

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false};
    std::mutex failure_mutex;
    std::optional<CueError> failure;
    std::size_t failed_cue = cues.size();

    auto work = [&](std::size_t worker) {
        platform::HttpClient& c = *clients_[worker];
        while (!failed.load()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= cues.size()) return;
            try {
                cues[i].text = translate_with_retries(c, cues[i].text, url, source_lang, target_lang);
                const std::size_t finished = ++done;
                if (on_progress) on_progress(finished, cues.size());
            } catch (const std::exception& e) {
                std::lock_guard lock(failure_mutex);
                // Of failures in flight together, report the earliest cue's.
                if (i < failed_cue) {
                    failed_cue = i;
                    failure.emplace(describe_cue(cues, i, e), i);  // keeps `e` within
                }
                failed = true;
            }
        }
    };

    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(work, w);
    if (workers > 0) work(0);
    for (auto& t : helpers) t.join();
    if (failure) throw *failure;
}

}  // namespace translation
