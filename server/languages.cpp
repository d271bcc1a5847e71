/*
 * Asks a translation server which languages it offers and how long a text it takes, and words in
 * French what a requested pair lacks. Both questions go to addresses derived from the translation
 * address, and the replies are parsed within a bound on nesting. what_is_missing does the judging
 * both for unsupported_pair, which is given a reply, and for check_languages, which fetches one.
 * An HttpError or an answer that cannot be read yields nothing, so a returned line means that the
 * server's own list lacks the pair.
 */
#include "server/languages.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/console.hpp"
#include "server/json_depth.hpp"
#include "server/server_text.hpp"
#include "utf8/ascii.hpp"

namespace server {

namespace {

// A list of languages is an array of objects holding an array of codes, three
// levels; the settings, an object of objects. Past five, it is neither.
constexpr int kMaxDepth = 5;
// Codes named in a line, at most: a server may offer hundreds.
constexpr std::size_t kMaxCodesShown = 40;

struct Language {
    std::string code;
    // Absent means that pairs from this source cannot be judged; an empty list means that it goes
    // nowhere, and each target asked for is then missing.
    std::optional<std::vector<std::string>> targets;  // absent from some servers' lists
};

bool same_code(std::string_view a, std::string_view b) { return utf8::ascii::equal_ignoring_case(a, b); }

std::optional<nlohmann::json> parse_shallow(const std::string& body) { return parse_within_depth(body, kMaxDepth); }

std::optional<std::vector<Language>> read_list(const std::string& body) {
    const std::optional<nlohmann::json> list = parse_shallow(body);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<Language> languages;
    for (const nlohmann::json& entry : *list) {
        // One entry without a string "code" rejects the whole list. contains() comes before [],
        // which on a const object must not be given a missing key.
        if (!entry.is_object() || !entry.contains("code") || !entry["code"].is_string()) return std::nullopt;
        Language language{entry["code"].get<std::string>(), std::nullopt};
        if (entry.contains("targets") && entry["targets"].is_array()) {
            language.targets.emplace();
            // Items that are not strings are passed over, without rejecting the list.
            for (const nlohmann::json& target : entry["targets"])
                if (target.is_string()) language.targets->push_back(target.get<std::string>());
        }
        languages.push_back(std::move(language));
    }
    return languages;
}

// "en, es, fr", each code shown safely, and "..." past kMaxCodesShown.
std::string code_list(const std::vector<std::string>& codes, std::string_view key) {
    if (codes.empty()) return "aucune langue";
    std::string text;
    // With 41 codes, the first 40 are shown and "..." follows the last one directly, without a
    // comma.
    for (std::size_t i = 0; i < codes.size() && i < kMaxCodesShown; ++i)
        text += (i == 0 ? "" : ", ") + server_excerpt(codes[i], key, 20);
    return codes.size() > kMaxCodesShown ? text + "..." : text;
}

}  // namespace

namespace {

// The address of `page` beside a translation address that ends in "/translate".
std::optional<std::string> url_beside(std::string_view translate_url, std::string_view page) {
    constexpr std::string_view kTranslate = "/translate";
    if (!translate_url.ends_with(kTranslate)) return std::nullopt;
    // From "X/translate" and "/languages", the last 10 characters go and "X/languages" is left.
    // The match is exact: "X/translate/" gives nothing.
    return std::string(translate_url.substr(0, translate_url.size() - kTranslate.size())).append(page);
}

}  // namespace

std::optional<std::string> languages_url(std::string_view translate_url) {
    return url_beside(translate_url, "/languages");
}

std::optional<std::size_t> text_limit_in(const platform::HttpResponse& reply) {
    if (reply.status < 200 || reply.status >= 300) return std::nullopt;
    const std::optional<nlohmann::json> settings = parse_shallow(reply.body);
    if (!settings || !settings->is_object() || !settings->contains("charLimit")) return std::nullopt;
    const nlohmann::json& limit = (*settings)["charLimit"];
    // The type is tested first, as get() throws on a string. The sign is tested before the cast to
    // std::size_t, which would turn -1 into a huge limit.
    if (!limit.is_number_integer() || limit.get<long long>() <= 0) return std::nullopt;
    return static_cast<std::size_t>(limit.get<long long>());
}

std::optional<std::size_t> ask_text_limit(const std::string& translate_url, platform::HttpClient& client) {
    const std::optional<std::string> url = url_beside(translate_url, "/frontend/settings");
    if (!url) return std::nullopt;
    try {
        return text_limit_in(client.get(*url));
    } catch (const platform::HttpError&) {
        return std::nullopt;
    }
}

namespace {

// "ne traduit pas en vers de ; ...", or nothing.
std::optional<std::string> what_is_missing(const platform::HttpResponse& reply, std::string_view source,
                                           const std::vector<std::string>& targets, std::string_view key) {
    // "auto" asks the server to detect the language: no list names it.
    if (reply.status < 200 || reply.status >= 300 || same_code(source, "auto")) return std::nullopt;
    const std::optional<std::vector<Language>> languages = read_list(reply.body);
    // An empty list is no evidence: without this test, whatever source was asked for would be
    // reported as missing.
    if (!languages || languages->empty()) return std::nullopt;
    // Case is ignored, so "EN" finds "en"; should a code appear twice, its first entry counts.
    const auto from = std::find_if(languages->begin(), languages->end(),
                                   [&](const Language& l) { return same_code(l.code, source); });
    if (from == languages->end()) {
        std::vector<std::string> sources;
        for (const Language& language : *languages) sources.push_back(language.code);
        return "ne traduit pas depuis la langue « " + platform::excerpt(source) +
               " » ; il traduit depuis : " + code_list(sources, key) + ". Vérifiez --source_lang.";
    }
    if (!from->targets) return std::nullopt;
    // Filled in the order of `targets`: when the source offers "es" and "fr", the targets "fr" and
    // "de" leave "de" alone here.
    std::vector<std::string> missing;
    for (const std::string& target : targets)
        if (std::none_of(from->targets->begin(), from->targets->end(),
                         [&](const std::string& offered) { return same_code(offered, target); }))
            missing.push_back(target);
    if (missing.empty()) return std::nullopt;
    std::string pairs;
    for (std::size_t i = 0; i < missing.size(); ++i)
        pairs += (i == 0 ? "" : ", ") + platform::excerpt(source) + " vers " + platform::excerpt(missing[i]);
    return "ne traduit pas " + pairs + " ; depuis " + platform::excerpt(source) +
           ", il traduit vers : " + code_list(*from->targets, key) + ". Vérifiez --target_lang.";
}

}  // namespace

std::optional<std::string> unsupported_pair(const platform::HttpResponse& reply, std::string_view source,
                                            const std::vector<std::string>& targets, std::string_view key) {
    const std::optional<std::string> missing = what_is_missing(reply, source, targets, key);
    if (!missing) return std::nullopt;
    // what_is_missing starts at the verb, so that each caller puts its own subject in front: the
    // bare server here, its address as well in check_languages.
    return "le serveur " + *missing;
}

std::optional<std::string> check_languages(const std::string& translate_url, std::string_view source,
                                           const std::vector<std::string>& targets, platform::HttpClient& client,
                                           std::string_view key) {
    const std::optional<std::string> url = languages_url(translate_url);
    if (!url) return std::nullopt;
    try {
        const std::optional<std::string> missing = what_is_missing(client.get(*url), source, targets, key);
        if (!missing) return std::nullopt;
        return "le serveur " + platform::excerpt(translate_url, 200) + " " + *missing;
    } catch (const platform::HttpError&) {
        return std::nullopt;  // it may start later: the translations will tell
    }
}

}  // namespace server
