#include "translation/cue_translator.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "layout/text_limit.hpp"
#include "markup/tags.hpp"
#include "server/answer_text.hpp"
#include "server/server_text.hpp"
#include "translation/translator.hpp"

namespace translation {

namespace {

using std::chrono::milliseconds;

// Whether a failure may go away by itself, how long the server asked us to wait, and whether it is
// the server's own (a 5xx, an exchange broken or out of time once the server was reached): such a
// failure of texts sent together may be of one of them, or of their number, and their parts may pass.
struct Transience {
    bool transient = false;
    std::optional<std::chrono::seconds> retry_after;
    bool server_fault = false;
};

Transience classify(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::HttpError& e) {
        return {e.transient(), std::nullopt, e.transient() && !e.unreached()};
    } catch (const server::TranslationError& e) {
        return {e.transient(), e.retry_after(), e.status() >= 500};
    } catch (...) {
        return {};
    }
}

milliseconds retry_delay(const ExchangeOptions& options, int attempt, const Transience& why) {
    // The server's delay replaces the computed one and gets no jitter, but the cap still holds.
    if (why.retry_after) return std::min<milliseconds>(*why.retry_after, options.max_retry_delay);
    // One generator per thread, as several workers may be computing delays at the same time.
    thread_local std::minstd_rand random(std::random_device{}());
    // With a first delay of 1000 ms, attempt 3 gives 8000 ms, then 6400 to 8000 after jitter. The
    // exponent stops at 20 to keep the multiplication from overflowing when many retries are
    // allowed.
    const auto base = options.first_retry_delay * (1LL << std::min(attempt, 20));
    // Up to a fifth less, so that clients that failed together do not come back together.
    const double jitter = std::uniform_real_distribution<double>(0.8, 1.0)(random);
    return std::min(milliseconds(static_cast<long long>(static_cast<double>(base.count()) * jitter)),
                    options.max_retry_delay);
}

// "traduction du sous-titre 12 (n° 12 sur 900) : ..." or, for texts sent together, the cues from the first to the
// last; `quoted`, if given, follows the numbers (" « The text... »").
std::string describe_failure(const std::vector<subtitles::Subtitle>& cues, std::size_t first, std::size_t last,
                             const std::exception& e, const std::string& quoted = {}) {
    const std::string of = " sur " + std::to_string(cues.size()) + ")" + quoted + " : " + e.what();
    if (first == last)
        return "traduction du sous-titre " + cues[first].index.str() + " (n° " + std::to_string(first + 1) + of;
    return "traduction des sous-titres " + cues[first].index.str() + " à " + cues[last].index.str() +
           ", envoyés ensemble (n° " + std::to_string(first + 1) + " à " + std::to_string(last + 1) + of;
}

void raise_to(std::atomic<std::size_t>& value, std::size_t at_least) {
    std::size_t now = value.load();
    while (now < at_least && !value.compare_exchange_weak(now, at_least)) {
    }
}

void lower_to(std::atomic<std::size_t>& value, std::size_t at_most) {
    std::size_t now = value.load();
    while (at_most < now && !value.compare_exchange_weak(now, at_most)) {
    }
}

void append(std::vector<std::string>& answers, std::vector<std::string> more) {
    for (std::string& answer : more) answers.push_back(std::move(answer));
}

// Parts of a batch are not sent once another worker's failure has ended the work.
struct Abandoned {};

// A part of a batch, items [from, to), was refused as larger than a limit: what it teaches is of those texts.
struct PartRefused {
    std::size_t from = 0;
    std::size_t to = 0;
    std::exception_ptr refusal;  // a server::TranslationError
};

// A text sent alone, once the texts sent with it failed together, failed too: of which request it is, and why.
struct TextFailed {
    std::size_t request = 0;  // in the list given to translate_requests
    std::exception_ptr failure;
    bool others_passed = false;  // texts of the same batch passed in other parts
};

// A part of a batch, items [from, to), failed for a reason that sending it in parts does not mend (a wrong
// reply, a refusal, or retries spent on a server out of reach or asking to wait): the failure names its cues.
struct PartFailed {
    std::size_t first = 0;  // its requests, in the list given to translate_requests
    std::size_t last = 0;
    std::exception_ptr failure;
};

// The refused texts are sent again within the limits a refusal taught.
struct SendAgain {
    std::exception_ptr refusal;  // what stands if no round is left
};

// The translation of a request cut into `pieces`: the answers to the pieces sent, taken from `answers`
// at `next`, and the pieces kept as they are, joined again.
std::string joined_answer(const layout::TextPieces& pieces, const std::vector<std::string>& answers,
                          std::size_t& next) {
    std::vector<std::string> mine;
    mine.reserve(pieces.pieces.size());
    for (std::size_t k = 0; k < pieces.pieces.size(); ++k)
        mine.push_back(pieces.as_they_are[k] ? pieces.pieces[k] : answers[next++]);
    return mine.size() == 1 ? mine[0] : layout::join_pieces(mine, pieces.joints);
}

}  // namespace

std::unique_ptr<platform::HttpClient> make_curl_client(const platform::HttpTimeouts& timeouts) {
    return std::make_unique<platform::CurlHttpClient>(timeouts);
}

CueTranslator::CueTranslator(ExchangeOptions options, ClientFactory factory)
    : options_(std::move(options)),
      factory_(std::move(factory)),
      batch_size_(static_cast<std::size_t>(std::max(1, options_.batch_size))) {
    if (!options_.memory_file.empty()) memory_ = std::make_unique<memory::TranslationMemory>(options_.memory_file);
}

CueTranslator::~CueTranslator() = default;

// The list only grows, so a later call with fewer workers leaves the extra clients in place for
// the next one.
void CueTranslator::ensure_clients(std::size_t count) {
    while (clients_.size() < count) clients_.push_back(factory_(options_.timeouts));
}

// A text as sent: a request's, or a piece of one too long for the server.
struct CueTranslator::Item {
    std::string text;
    bool tags_are_text = false;
    std::size_t request = 0;  // in the list given to translate_requests
};

// The limits that the texts of a round were cut and grouped by.
struct CueTranslator::Limits {
    std::size_t text = 0;  // 0: none
    std::size_t batch = 1;
};

std::size_t CueTranslator::text_limit(const server::ServiceSettings& service) const {
    const std::size_t learned = learned_limit_.load();
    const std::size_t shown = service.layout.text_limit;
    if (learned == 0 || shown == 0) return std::max(learned, shown);
    return std::min(learned, shown);
}

void CueTranslator::warn(std::string line) {
    std::lock_guard lock(warnings_mutex_);
    warnings_.push_back(std::move(line));
}

// What a refusal of `items` texts sent together, cut and grouped by `used`,
// teaches; true when they are to be sent again.
bool CueTranslator::learn(const server::LimitRefusal& refusal, const std::vector<std::size_t>& lengths,
                          const Limits& used, const server::ServiceSettings& service) {
    const std::size_t items = lengths.size();
    if (items > 1 && refusal.size == items) {
        // Down to the number that the server named, or halved if it named none below.
        lower_to(batch_size_,
                 std::max<std::size_t>(1, refusal.limit > 0 && refusal.limit < items ? refusal.limit : items / 2));
        std::lock_guard lock(warnings_mutex_);
        if (!told_batch_)
            warnings_.push_back("srt-inbox : le serveur refuse " + std::to_string(items) +
                                " textes dans une requête (il en accepte " + std::to_string(refusal.limit) +
                                ") : ils lui sont envoyés par " + std::to_string(batch_size_.load()) +
                                " au plus, dans chaque fichier après ce refus.");
        told_batch_ = true;
        return true;
    }
    // A length refusal names the length of a text that was sent, and a lower limit; any other stands.
    if (refusal.limit == 0 || refusal.limit >= refusal.size ||
        std::find(lengths.begin(), lengths.end(), refusal.size) == lengths.end())
        return false;
    {
        std::size_t now = learned_limit_.load();
        while ((now == 0 || refusal.limit < now) && !learned_limit_.compare_exchange_weak(now, refusal.limit)) {
        }
    }
    const std::size_t limit = text_limit(service);
    if (limit == 0 || (used.text != 0 && limit >= used.text)) return false;  // nothing learned: the refusal stands
    std::lock_guard lock(warnings_mutex_);
    if (!told_limit_)
        warnings_.push_back("srt-inbox : le serveur refuse les textes de plus de " + std::to_string(limit) +
                            (limit == 1 ? " caractère" : " caractères") +
                            " : les plus longs lui sont envoyés en morceaux, coupés entre les phrases ou les mots, "
                            "dans chaque fichier après ce refus.");
    told_limit_ = true;
    return true;
}

std::vector<std::string> CueTranslator::exchange_with_retries(platform::HttpClient& client,
                                                              const std::vector<Item>& items, std::size_t from,
                                                              std::size_t to, const server::ServiceSettings& service,
                                                              const std::string& target_lang, const Tries& tries) {
    std::vector<TextToTranslate> texts;
    for (std::size_t i = from; i < to; ++i) texts.push_back({items[i].text, items[i].tags_are_text});
    for (int attempt = 0;; ++attempt) {
        try {
            std::vector<std::string> answers = translate_texts(texts, service, target_lang, client);
            raise_to(largest_batch_sent_, texts.size());
            for (const TextToTranslate& t : texts) raise_to(longest_text_sent_, layout::text_length(t.text));
            return answers;
        } catch (...) {
            const Transience why = classify(std::current_exception());
            if (why.server_fault && tries.server_fault_seen != nullptr) *tries.server_fault_seen = true;
            if (!why.transient || attempt >= tries.retries || (why.server_fault && tries.end_at_server_fault) ||
                (tries.stop != nullptr && tries.stop->load()))
                throw;
            std::this_thread::sleep_for(retry_delay(options_, attempt, why));
        }
    }
}

// A batch that the server failed on, sent again in parts.
struct CueTranslator::Split {
    platform::HttpClient& client;
    const std::vector<Item>& items;
    const server::ServiceSettings& service;
    const std::string& target_lang;
    const std::atomic<bool>& stop;     // the work failed elsewhere
    std::vector<std::string> answers;  // in the order of the items
};

// Appends to the split the answers of items [from, to): sent together, or, when the server fails on them
// (a failure of its own) or they are more than a batch holds now, by halves; a text alone with its retries
// (its failure is a TextFailed, but for a refusal that may teach a limit). True when they went together at once.
bool CueTranslator::send_part(Split& split, std::size_t from, std::size_t to) {
    if (split.stop.load()) throw Abandoned{};
    if (to - from == 1) {
        try {
            append(split.answers, exchange_with_retries(split.client, split.items, from, to, split.service,
                                                        split.target_lang, {options_.retries}));
            return true;
        } catch (const server::TranslationError& e) {
            if (e.limit_refusal()) throw PartRefused{from, to, std::current_exception()};
            throw TextFailed{split.items[from].request, std::current_exception(), !split.answers.empty()};
        } catch (...) {
            throw TextFailed{split.items[from].request, std::current_exception(), !split.answers.empty()};
        }
    }
    const bool failed = to - from <= batch_size_.load() && !send_together(split, from, to);
    if (to - from <= batch_size_.load() && !failed) return true;
    const std::size_t middle = from + (to - from + 1) / 2;
    const bool left = send_part(split, from, middle);
    const bool right = send_part(split, middle, to);
    if (failed && left && right) lower_to(batch_size_, middle - from);  // the server takes them by halves
    return false;
}

// Items [from, to) of the split sent together: true when their answers came; false when the server failed on
// them, and their halves are the next try. A server out of reach, or asking to wait (429), is tried again with
// the retries' waits, as a batch is; what sending in parts does not mend is a PartFailed.
bool CueTranslator::send_together(Split& split, std::size_t from, std::size_t to) {
    std::exception_ptr failure;
    try {
        append(split.answers, exchange_with_retries(split.client, split.items, from, to, split.service,
                                                    split.target_lang, {options_.retries, true, &split.stop}));
        return true;
    } catch (const server::TranslationError& e) {
        if (e.limit_refusal()) throw PartRefused{from, to, std::current_exception()};
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (classify(failure).server_fault) return false;
    throw PartFailed{split.items[from].request, split.items[to - 1].request, failure};
}

// The answers of items [from, to), sent together with their retries. When the server fails on them (a failure of
// its own) and they are several, the first goes alone, with its retries: a server that fails on anything gives up
// no later than a second batch would; then the others, together or by halves (send_part).
std::vector<std::string> CueTranslator::send_batch(platform::HttpClient& client, const std::vector<Item>& items,
                                                   std::size_t from, std::size_t to,
                                                   const server::ServiceSettings& service,
                                                   const std::string& target_lang, const std::atomic<bool>& stop) {
    bool server_fault = false;
    try {
        return exchange_with_retries(client, items, from, to, service, target_lang,
                                     {options_.retries, false, nullptr, &server_fault});
    } catch (...) {
        // The last try may have found the server out of reach, restarting after failing on these texts.
        if (!server_fault) throw;
        if (to - from == 1) throw TextFailed{items[from].request, std::current_exception()};
    }
    Split split{client, items, service, target_lang, stop, {}};
    split.answers.reserve(to - from);
    const std::size_t before = batch_size_.load();
    try {
        const bool first = send_part(split, from, from + 1);
        if (send_part(split, from + 1, to) && first) lower_to(batch_size_, to - from - 1);
    } catch (const PartRefused&) {
        // The texts go again within the limit taught, and the parts that passed taught theirs.
        tell_split(to - from, batch_size_.load() < before ? batch_size_.load() : 0);
        throw;
    }
    tell_split(to - from, batch_size_.load() < before ? batch_size_.load() : 0);
    return std::move(split.answers);
}

// Once per file: the server failed on `count` texts sent together, which passed in parts (and `learned` at most at
// once, if it lowered the batch).
void CueTranslator::tell_split(std::size_t count, std::size_t learned) {
    std::lock_guard lock(warnings_mutex_);
    if (told_split_) return;
    told_split_ = true;
    std::string line = "srt-inbox : le serveur a échoué sur " + std::to_string(count) + " textes envoyés ensemble";
    if (options_.retries > 0) line += ", à chacune des " + std::to_string(options_.retries + 1) + " tentatives";
    line += " : ils lui ont été envoyés à nouveau en parties, jusqu'à un texte seul s'il le faut";
    if (learned > 0)
        line += " ; il les prend par " + std::to_string(learned) + " : ils lui sont envoyés par " +
                std::to_string(learned) + " au plus dans la suite du fichier";
    warnings_.push_back(line + ".");
}

// The translations of the items, sent by batches as `used` says; throws SendAgain when a refusal taught other limits.
std::vector<std::string> CueTranslator::send_items(platform::HttpClient& client, const std::vector<Item>& items,
                                                   const server::ServiceSettings& service,
                                                   const std::string& target_lang, const Limits& used,
                                                   const std::atomic<bool>& stop) {
    std::vector<std::string> answers;
    answers.reserve(items.size());
    for (std::size_t from = 0; from < items.size(); from += used.batch) {
        const std::size_t to = std::min(items.size(), from + used.batch);
        try {
            append(answers, send_batch(client, items, from, to, service, target_lang, stop));
        } catch (const server::TranslationError& e) {
            send_again_within(e, std::current_exception(), items, from, to, used, service);
        } catch (const PartRefused& part) {
            try {
                std::rethrow_exception(part.refusal);
            } catch (const server::TranslationError& e) {
                send_again_within(e, part.refusal, items, part.from, part.to, used, service);
            }
        }
    }
    return answers;
}

// Throws SendAgain when `e`, the failure of items [from, to), is a refusal that taught other limits; else `failure`.
void CueTranslator::send_again_within(const server::TranslationError& e, const std::exception_ptr& failure,
                                      const std::vector<Item>& items, std::size_t from, std::size_t to,
                                      const Limits& used, const server::ServiceSettings& service) {
    std::vector<std::size_t> lengths;
    for (std::size_t i = from; i < to; ++i) lengths.push_back(layout::text_length(items[i].text));
    if (!e.limit_refusal() || !learn(*e.limit_refusal(), lengths, used, service)) std::rethrow_exception(failure);
    throw SendAgain{failure};
}

// The pieces of a request's text that fit `limit` (0: none). Tags that the answers lose
// anyway are taken out of a text too long: no piece is then made of a tag alone.
layout::TextPieces CueTranslator::pieces_of(const RequestPlan::Request& request, std::size_t limit,
                                            const server::ServiceSettings& service) {
    if (limit == 0 || layout::text_length(request.text) <= limit) return {{std::string(request.text)}, {}, {false}};
    const bool tags_removed = !service.layout.keep_formatting && !request.tags_are_text;
    return layout::cut_to_limit(tags_removed ? markup::remove_tags(request.text) : std::string(request.text), limit,
                                service.source_lang);
}

// The translations of these requests, sent together as far as the limits allow.
CueTranslator::Answers CueTranslator::translate_requests(platform::HttpClient& client,
                                                         const std::vector<const RequestPlan::Request*>& requests,
                                                         const server::ServiceSettings& service,
                                                         const std::string& target_lang,
                                                         const std::atomic<bool>& stop) {
    // Each round lowers a limit, so a few rounds are all there can be.
    constexpr int kRounds = 16;
    for (int round = 0;; ++round) {
        const Limits used{text_limit(service), batch_size_.load()};
        std::vector<layout::TextPieces> cut;
        std::vector<Item> items;
        for (std::size_t r = 0; r < requests.size(); ++r) {
            cut.push_back(pieces_of(*requests[r], used.text, service));
            for (std::size_t k = 0; k < cut.back().pieces.size(); ++k)
                if (!cut.back().as_they_are[k]) items.push_back({cut.back().pieces[k], requests[r]->tags_are_text, r});
        }
        try {
            const std::vector<std::string> answers = send_items(client, items, service, target_lang, used, stop);
            Answers out;
            std::size_t next = 0;
            for (const layout::TextPieces& pieces : cut) {
                out.translations.push_back(joined_answer(pieces, answers, next));
                out.whole.push_back(!pieces.inside_sentences);
            }
            return out;
        } catch (const SendAgain& again) {
            if (round + 1 >= kRounds) std::rethrow_exception(again.refusal);
        }
    }
}

CueTranslator::Texts CueTranslator::translate(std::vector<subtitles::Subtitle>& cues,
                                              const server::ServiceSettings& service, const std::string& target_lang,
                                              const Progress& on_progress) {
    RequestPlan plan = plan_for(cues, service);
    return translate_along(plan, cues, service, target_lang, on_progress);
}

CueTranslator::Texts CueTranslator::translate_along(RequestPlan& plan, std::vector<subtitles::Subtitle>& cues,
                                                    const server::ServiceSettings& service,
                                                    const std::string& target_lang, const Progress& on_progress,
                                                    const std::vector<subtitles::Subtitle>* planned,
                                                    OnFailure on_failure) {
    for (int plans = 1;; ++plans) {
        try {
            return translate(plan, cues, service, target_lang, on_progress, on_failure);
        } catch (const PlanOutdated&) {
            if (plans >= kPlans) throw;
            plan = plan_for(planned != nullptr ? *planned : cues, service);
        }
    }
}

RequestPlan CueTranslator::plan_for(const std::vector<subtitles::Subtitle>& cues,
                                    const server::ServiceSettings& service) const {
    layout::TextLayout layout = service.layout;
    layout.text_limit = text_limit(service);
    return plan_requests(cues, layout);
}

void CueTranslator::start_file() {
    learned_limit_ = 0;
    batch_size_ = static_cast<std::size_t>(std::max(1, options_.batch_size));
    earlier_.clear();
    std::lock_guard lock(warnings_mutex_);
    told_split_ = false;
}

// One language of one file: the answers, and the requests still to send.
struct CueTranslator::Work {
    const RequestPlan& plan;
    const std::vector<subtitles::Subtitle>& cues;
    const Progress& on_progress;
    std::vector<std::string> translations;             // one per request, unless they go into their cues as they come:
    std::vector<subtitles::Subtitle>* into = nullptr;  // then the cues, and the translations of texts
    std::unordered_map<std::size_t, std::string> shared = {};  // that several cues hold, by request, until all are in
    std::mutex shared_mutex{};
    std::vector<unsigned char> answered = {};      // one per request: its translation came in this time
    std::size_t longest_group = 0;                 // the longest text of a sentence over several cues
    std::vector<RequestPlan::Count> pending = {};  // the requests the memory did not answer, in order
    std::size_t remembered_cues = 0;               // the cues their answers serve
    std::size_t unsent_cues = 0;                   // the cues served by texts with nothing to translate
    // While the workers send:
    std::mutex next_mutex{};
    std::size_t next = 0;              // of the pending requests, the first not taken
    std::atomic<std::size_t> done{0};  // cues
    std::atomic<bool> failed{false};
    std::mutex failure_mutex{};
    std::optional<CueError> failure = {};   // the earliest cue's
    std::size_t failed_request = SIZE_MAX;  // its request
};

CueTranslator::Texts CueTranslator::translate(const RequestPlan& plan, std::vector<subtitles::Subtitle>& cues,
                                              const server::ServiceSettings& service, const std::string& target_lang,
                                              const Progress& on_progress, OnFailure on_failure) {
    // A film's translations go straight into its cues when a failure may spend them: its texts are not
    // held twice (the cues planned may then no longer be the texts the plan views).
    const bool into_cues = on_failure == OnFailure::spent && parts_are_lone_cues(plan, service.layout);
    Work work{plan, cues, on_progress, std::vector<std::string>(into_cues ? 0 : plan.requests.size())};
    work.answered.assign(plan.requests.size(), 0);
    if (into_cues) work.into = &cues;
    for (const RequestPlan::Part& part : plan.parts)
        if (part.count > 1)
            work.longest_group = std::max(work.longest_group, layout::text_length(plan.requests[part.request].text));
    const std::size_t remembered = recall(work, service, target_lang);
    send(work, service, target_lang);
    if (outdated(work, service)) {
        // What came in is kept for the next plan, which asks again only for what it lacks.
        for (std::size_t i = 0; i < plan.requests.size(); ++i)
            if (work.answered[i] != 0)
                earlier_[target_lang + '\n' + std::string(plan.requests[i].text)] = work.translations[i];
        throw PlanOutdated("une limite apprise du serveur rend trop longue une phrase sur plusieurs sous-titres");
    }
    earlier_.clear();
    if (into_cues) {
        for (const RequestPlan::Part& part : plan.parts)
            if (const auto shared = work.shared.find(part.request); shared != work.shared.end())
                cues[part.first_cue].text = shared->second;
        break_long_lines(cues, service.layout, target_lang);
    } else {
        apply_translations(plan, std::move(work.translations), cues, service.layout, target_lang);
    }
    return {plan.requests.size(), remembered};
}

// A request's translation, kept until all are in, or put at once into the cue that takes it alone.
void CueTranslator::put(Work& work, std::size_t request, std::string translation) {
    const RequestPlan::Request& asked = work.plan.requests[request];
    if (work.into != nullptr && asked.cues == 1) {
        (*work.into)[asked.first_cue].text = std::move(translation);
    } else if (work.into != nullptr) {
        std::lock_guard lock(work.shared_mutex);
        work.shared[request] = std::move(translation);
    } else {
        work.translations[request] = std::move(translation);
    }
}

// Whether a limit learned since the plan was made is shorter than one of its sentences over several cues.
bool CueTranslator::outdated(const Work& work, const server::ServiceSettings& service) const {
    const std::size_t limit = text_limit(service);
    return limit != 0 && work.longest_group > limit;
}

std::vector<std::string> CueTranslator::take_warnings() {
    std::vector<std::string> lines = memory_ ? memory_->take_warnings() : std::vector<std::string>();
    std::lock_guard lock(warnings_mutex_);
    for (std::string& line : warnings_) lines.push_back(std::move(line));
    warnings_.clear();
    return lines;
}

// The answers the memory knows; the others are left pending.
std::size_t CueTranslator::recall(Work& work, const server::ServiceSettings& service, const std::string& target_lang) {
    const std::vector<RequestPlan::Request>& requests = work.plan.requests;
    std::vector<std::optional<std::string>> known;  // none without a memory: a film's cues are many
    if (memory_) {
        std::vector<std::string_view> texts;
        texts.reserve(requests.size());
        for (const RequestPlan::Request& request : requests) texts.push_back(request.text);
        known = memory_->recall(service, target_lang, texts);
    }
    std::size_t count = 0;
    work.pending.reserve(requests.size());  // a film's requests mostly are
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].unsent) {
            // A cue that shows nothing stays as it is; a piece without words keeps what it shows.
            if (work.into == nullptr)
                work.translations[i] = service.layout.keep_formatting ? server::clean_text(requests[i].text)
                                                                      : std::string(requests[i].text);
            work.unsent_cues += requests[i].cues;
            continue;
        }
        if (known.empty() || !known[i]) {
            // Answered before the plan was made again: not asked twice.
            if (const auto earlier = earlier_.find(target_lang + '\n' + std::string(requests[i].text));
                earlier != earlier_.end()) {
                put(work, i, earlier->second);
                work.unsent_cues += requests[i].cues;
                continue;
            }
            work.pending.push_back(static_cast<RequestPlan::Count>(i));  // a plan's places are Counts
            continue;
        }
        put(work, i, std::move(*known[i]));
        work.remembered_cues += requests[i].cues;
        ++count;
    }
    const std::size_t done = work.remembered_cues + work.unsent_cues;
    if (done > 0 && work.on_progress) work.on_progress(done, work.cues.size(), work.remembered_cues);
    return count;
}

// Whether the server may refuse what it has never been sent: a batch this long, or, with
// no limit known, a text this long. If so, the longest pending text goes first.
bool CueTranslator::probe_first(Work& work, const server::ServiceSettings& service) {
    const std::vector<RequestPlan::Request>& requests = work.plan.requests;
    const auto longest = std::max_element(
        work.pending.begin(), work.pending.end(),
        [&](RequestPlan::Count a, RequestPlan::Count b) { return requests[a].text.size() < requests[b].text.size(); });
    const bool new_batch = std::min(batch_size_.load(), work.pending.size()) > largest_batch_sent_.load();
    const bool new_length = text_limit(service) == 0 && longest != work.pending.end() &&
                            layout::text_length(requests[*longest].text) > longest_text_sent_.load();
    if (!new_batch && !new_length) return false;
    if (longest != work.pending.end()) std::rotate(work.pending.begin(), longest, longest + 1);
    return true;
}

// The next pending requests to send together: as many as a batch holds now.
std::vector<std::size_t> CueTranslator::take(Work& work) {
    std::lock_guard lock(work.next_mutex);
    const std::size_t from = work.next;
    work.next = std::min(work.pending.size(), work.next + batch_size_.load());
    return {work.pending.begin() + static_cast<std::ptrdiff_t>(from),
            work.pending.begin() + static_cast<std::ptrdiff_t>(work.next)};
}

// Of failures in flight together, the earliest cue's is kept, naming the cues of its requests, and `quoted` after.
void CueTranslator::fail(Work& work, const std::vector<std::size_t>& taken, const std::exception& e,
                         const std::string& quoted, bool text_at_fault) {
    const std::vector<RequestPlan::Request>& requests = work.plan.requests;
    std::lock_guard lock(work.failure_mutex);
    if (taken.front() < work.failed_request) {
        work.failed_request = taken.front();
        std::size_t last_cue = 0;
        for (const std::size_t i : taken)
            last_cue = std::max<std::size_t>(last_cue, requests[i].first_cue + requests[i].first_count - 1);
        work.failure.emplace(describe_failure(work.cues, requests[taken.front()].first_cue, last_cue, e, quoted),
                             text_at_fault);  // keeps `e` within
    }
    work.failed = true;
}

// A request whose text failed alone: named with an excerpt of its text. When the server failed on it (a 5xx, a
// broken exchange) while it answered other texts of the file, the text is what it cannot take.
void CueTranslator::fail_alone(Work& work, std::size_t request, const std::exception_ptr& failure, bool others_passed,
                               const server::ServiceSettings& service) {
    const bool others_answered = others_passed || work.done.load() > work.remembered_cues + work.unsent_cues;
    const bool text_at_fault = others_answered && classify(failure).server_fault;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        fail(work, {request}, e,
             " " + server::quoted_server_text(work.plan.requests[request].text, service.api_key.value, 60),
             text_at_fault);
    }
}

// Requests of a batch that failed together, once the others passed: named by their own cues.
void CueTranslator::fail_part(Work& work, const std::vector<std::size_t>& requests, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        fail(work, requests, e);
    }
}

// One worker: batch after batch until none is left or one has failed; one batch alone when `once`.
void CueTranslator::run_worker(Work& work, std::size_t worker, const server::ServiceSettings& service,
                               const std::string& target_lang, bool once) {
    const std::vector<RequestPlan::Request>& requests = work.plan.requests;
    platform::HttpClient& client = *clients_[worker];
    for (bool first = true; !work.failed.load() && !outdated(work, service) && (first || !once); first = false) {
        const std::vector<std::size_t> taken = take(work);
        if (taken.empty()) return;
        std::vector<const RequestPlan::Request*> sent;
        sent.reserve(taken.size());
        for (const std::size_t i : taken) sent.push_back(&requests[i]);
        try {
            Answers answers = translate_requests(client, sent, service, target_lang, work.failed);
            std::size_t finished = 0;
            for (std::size_t k = 0; k < taken.size(); ++k) {
                const std::size_t i = taken[k];
                // A translation of pieces cut between words is not as good as one of the whole: it is not kept.
                // (Kept before it is put: the request may view the text of a cue that takes it.)
                if (memory_ && answers.whole[k])
                    memory_->keep(service, target_lang, requests[i].text, answers.translations[k]);
                put(work, i, std::move(answers.translations[k]));
                work.answered[i] = 1;
                finished = work.done += requests[i].cues;
            }
            if (work.on_progress) work.on_progress(finished, work.cues.size(), work.remembered_cues);
        } catch (const Abandoned&) {
            return;  // the failure that ended the work is kept
        } catch (const TextFailed& alone) {
            fail_alone(work, taken[alone.request], alone.failure, alone.others_passed, service);
        } catch (const PartFailed& part) {
            fail_part(work,
                      {taken.begin() + static_cast<std::ptrdiff_t>(part.first),
                       taken.begin() + static_cast<std::ptrdiff_t>(part.last) + 1},
                      part.failure);
        } catch (const std::exception& e) {
            fail(work, taken, e);
        }
    }
}

// Sends the pending requests, keeping each answer in the memory as it arrives;
// throws the failure of the earliest cue, once the requests in flight are over.
void CueTranslator::send(Work& work, const server::ServiceSettings& service, const std::string& target_lang) {
    const std::size_t batches = (work.pending.size() + batch_size_.load() - 1) / batch_size_.load();
    const std::size_t workers = std::min(batches, static_cast<std::size_t>(std::max(1, options_.parallel_requests)));
    ensure_clients(workers);  // made here, on one thread
    work.done = work.remembered_cues + work.unsent_cues;
    // Limits the server may not have shown are found with a first batch sent alone, holding
    // the file's longest text: a refusal that teaches them comes once, not once per worker.
    if (workers > 1 && probe_first(work, service)) run_worker(work, 0, service, target_lang, true);
    std::vector<std::jthread> helpers;  // joined on every way out
    try {
        for (std::size_t w = 1; w < workers; ++w)
            helpers.emplace_back([&, w] { run_worker(work, w, service, target_lang); });
    } catch (const std::system_error&) {
        // The system has no thread to spare: the workers already started, and this thread, do the work.
    }
    if (workers > 0) run_worker(work, 0, service, target_lang);
    helpers.clear();
    if (work.failure) throw *work.failure;
}

}  // namespace translation
