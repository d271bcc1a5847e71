/*
 * Turns a translation server's HTTP reply into cleaned cue text, or into a TranslationError whose
 * French message says what went wrong. read_content streams the JSON through ReplyReader into a
 * ReplyContent, and the later steps work from that and the reply itself. A reply of the expected
 * shape goes through checked_translation, item by item for a list; another shape goes to fail. The
 * order of the tests in why_no_translation and why_no_member matters, since the first that matches
 * gives the message.
 */
#include "server/reply.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "layout/formatted.hpp"
#include "markup/formatting.hpp"
#include "markup/tags.hpp"
#include "platform/console.hpp"
#include "server/answer_text.hpp"
#include "server/json_depth.hpp"
#include "server/server_text.hpp"
#include "utf8/ascii.hpp"

namespace server {

namespace {

// A member of the reply's top-level object, as far as we care.
struct Member {
    // A list of strings is `texts`; a list that holds anything else is `mixed`.
    enum class Kind { absent, text, texts, mixed, other } kind = Kind::absent;
    std::string text;
    // To be read only when `kind` is texts: a mixed list keeps the strings that came before its
    // first odd item.
    std::vector<std::string> texts;
};

struct ReplyContent {
    // Starts as not_json, and stays so through a top-level scalar, which read_content sorts out
    // afterwards.
    enum class Outcome { object, not_object, not_json, too_deep } outcome = Outcome::not_json;
    Member translated;  // "translatedText"
    Member error;       // "error"
};

// Reads the JSON of a reply as it streams past, keeping only the two members
// that matter, and the strings of a "translatedText" list: no tree of the
// whole reply is built, and parsing stops as soon as the nesting passes
// kMaxJsonDepth.
class ReplyReader : public DepthLimitedSax {
public:
    explicit ReplyReader(ReplyContent& content) : DepthLimitedSax(kMaxJsonDepth), content_(content) {}

    bool null() override { return value(nullptr); }
    bool boolean(bool) override { return value(nullptr); }
    bool number_integer(number_integer_t) override { return value(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
    bool string(string_t& text) override { return value(&text); }
    bool binary(binary_t&) override { return value(nullptr); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        // Depth 1 is inside the top-level object itself; the same name deeper down, as in
        // {"a":{"error":"x"}}, is not picked up.
        if (depth() == 1)
            member_ = name == "translatedText" ? &content_.translated : name == "error" ? &content_.error : nullptr;
        return true;
    }

private:
    // A value where a member of the top-level object is awaited is that
    // member's; one right inside the "translatedText" list is an item of it.
    bool value(string_t* text) {
        // Depth 2 is right inside the list. In {"translatedText":["a",["b"]]}, "a" is kept, the
        // inner list marks the whole as mixed, and "b", at depth 3, is ignored.
        if (in_list_ && depth() == 2) {
            if (text == nullptr) content_.translated.kind = Member::Kind::mixed;
            if (text != nullptr && content_.translated.kind == Member::Kind::texts)
                content_.translated.texts.push_back(std::move(*text));
        }
        // A repeated name overwrites what the earlier one left, a list's strings included: the
        // last one counts.
        if (depth() == 1 && member_ != nullptr) {
            member_->kind = text != nullptr ? Member::Kind::text : Member::Kind::other;
            member_->text = text != nullptr ? std::move(*text) : std::string();
            member_->texts.clear();
        }
        member_ = nullptr;
        return true;
    }
    bool open(bool object) {
        if (depth() == 0) content_.outcome = object ? ReplyContent::Outcome::object : ReplyContent::Outcome::not_object;
        // Worked out before value(), which resets member_.
        const bool list = !object && depth() == 1 && member_ == &content_.translated;
        // Counts the container as a value of its parent while depth() is still the parent's, so
        // enter() must come after. For the "translatedText" list this sets the kind to other and
        // drops older strings; the lines below then make it texts.
        value(nullptr);
        if (list) {
            content_.translated.kind = Member::Kind::texts;
            in_list_ = true;
        }
        if (enter()) return true;
        content_.outcome = ReplyContent::Outcome::too_deep;
        return false;
    }
    bool close() {
        // Comes first, so that depth() is the parent's again: back at 1, the container just closed
        // was a member's value, and if it was the list, the list is over.
        leave();
        if (depth() == 1) in_list_ = false;
        return true;
    }

    ReplyContent& content_;
    Member* member_ = nullptr;
    bool in_list_ = false;  // inside the top-level "translatedText" list
};

ReplyContent read_content(const std::string& body) {
    ReplyContent content;
    ReplyReader reader(content);
    const bool parsed = nlohmann::json::sax_parse(body, &reader);
    // A reply cut short, such as {"translatedText":"a", has already set the outcome to object and
    // stored "a"; the failed parse overrides that, so that half a reply is not taken for a
    // translation.
    if (!parsed && content.outcome != ReplyContent::Outcome::too_deep)
        content.outcome = ReplyContent::Outcome::not_json;
    // A valid scalar such as 42 opens nothing, so the outcome still holds its default here.
    if (parsed && content.outcome == ReplyContent::Outcome::not_json)
        content.outcome = ReplyContent::Outcome::not_object;
    return content;
}

bool succeeded(const platform::HttpResponse& reply) { return reply.status >= 200 && reply.status < 300; }

using utf8::ascii::lowered;

// The error text of the reply, or "" when it gives none.
std::string_view error_text(const ReplyContent& content) {
    // A view into `content`, which must outlive it. An error that is not a string also gives "".
    return content.error.kind == Member::Kind::text ? std::string_view(content.error.text) : std::string_view();
}

// Whether the reply is the server's "Please contact the server operator to get
// an API key" or "Visit URL to get an API key": a 400 for a key it requires.
bool asks_for_a_key(const platform::HttpResponse& reply, const ReplyContent& content) {
    return reply.status == 400 && lowered(error_text(content)).find("get an api key") != std::string::npos;
}

// The URL of "Visit URL to get an API key", or "".
std::string_view key_link(std::string_view error) {
    constexpr std::string_view visit = "visit ";
    constexpr std::string_view tail = " to get an api key";
    const std::string lower = lowered(error);
    // The length test keeps the subtraction below from wrapping round: in "visit to get an api
    // key" (23 characters), the prefix (6) and the tail (18) share a space. Exactly 24 characters
    // would leave an empty link.
    if (!lower.starts_with(visit) || !lower.ends_with(tail) || lower.size() <= visit.size() + tail.size()) return {};
    // Cut from the original text, to keep the link's own case; the positions found in the
    // lower-case copy serve for both.
    return error.substr(visit.size(), error.size() - visit.size() - tail.size());
}

// What a 403 or a request for a key means: a key refused, or one needed.
std::string refusal(const ReplyContent& content, const ApiKey& key) {
    // The text returned is appended to the lead of why_no_translation, hence its opening comma or
    // colon.
    const std::string error = content.error.kind == Member::Kind::text
                                  ? ", avec l'erreur : " + quoted_server_text(content.error.text, key.value, 160)
                                  : "";
    const std::string_view link = key_link(error_text(content));
    const std::string where =
        link.empty() ? "" : " ; le serveur dit où en obtenir une : " + quoted_server_text(link, key.value, 200);
    // With a key configured, the refusal is put down to that key; without one, to its absence.
    if (!key.value.empty())
        return error + " : il refuse la clé d'API lue dans " + key.origin +
               " ; vérifiez-la auprès de l'administrateur du serveur" + where;
    return error +
           " : il demande sans doute une clé d'API, et aucune n'est donnée ; mettez-la sur la première "
           "ligne d'un fichier donné par --api_key_file FICHIER, ou dans la variable d'environnement "
           "LIBRETRAD_API_KEY" +
           where;
}

// The number at the start of `text`, digits only and at most 15 of them, and
// what follows it.
std::optional<std::size_t> leading_number(std::string_view& text) {
    constexpr std::size_t kMaxDigits = 15;
    std::size_t digits = 0;
    std::size_t number = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Refuses a 16th digit: a number of 15 digits stays below 10^15, well within 64 bits.
        if (digits == kMaxDigits) return std::nullopt;
        number = number * 10 + static_cast<std::size_t>(text[digits++] - '0');
    }
    if (digits == 0) return std::nullopt;
    // `text` moves on only once a number has been read; a failure leaves it as it was.
    text.remove_prefix(digits);
    return number;
}

bool take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// A 400 "Invalid request: request (N) exceeds text limit (L)", read.
std::optional<LimitRefusal> limit_refusal_of(const platform::HttpResponse& reply, const ReplyContent& content) {
    if (reply.status != 400 || content.outcome != ReplyContent::Outcome::object) return std::nullopt;
    std::string_view text = error_text(content);
    while (!text.empty() && utf8::ascii::is_space(text.back())) text.remove_suffix(1);
    while (!text.empty() && utf8::ascii::is_space(text.front())) text.remove_prefix(1);
    // The wording must match exactly, case included. "Invalid request: request (2100) exceeds text
    // limit (2000)" gives {2100, 2000}: each step eats what it matched, until ")" alone is left.
    // With another wording there is no LimitRefusal, and the reply is reported as an ordinary
    // error.
    if (!take(text, "Invalid request: request (")) return std::nullopt;
    const auto size = leading_number(text);
    if (!size || !take(text, ") exceeds text limit (")) return std::nullopt;
    const auto limit = leading_number(text);
    if (!limit || text != ")") return std::nullopt;
    return LimitRefusal{*size, *limit};
}

// "aucune traduction", "un texte", "3 textes".
std::string counted(std::size_t count, std::string_view noun, bool feminine) {
    // The noun is given in the singular and must take a plain "s" in the plural.
    if (count > 1) return std::to_string(count) + " " + std::string(noun) + "s";
    return std::string(count == 0 ? (feminine ? "aucune " : "aucun ") : (feminine ? "une " : "un ")) +
           std::string(noun);
}

// The server's `text` between « and », as every message quotes it.
std::string in_quotes(const ApiKey& key, std::string_view text, std::size_t max_bytes = 80) {
    return quoted_server_text(text, key.value, max_bytes);
}

// What was sent: one text, or a list of `count`.
struct Sent {
    bool list = false;
    std::size_t count = 1;
};

// Why the object of a reply holds no usable "translatedText", after the lead.
std::string why_no_member(const platform::HttpResponse& reply, const ReplyContent& content, const ApiKey& key,
                          Sent sent) {
    const Member& translated = content.translated;
    // Tested before the general error below, which the same reply also matches and which would not
    // explain the two numbers.
    if (const auto limit = limit_refusal_of(reply, content))
        return std::string(" : ") +
               (sent.list ? "la liste dépasse une limite du serveur, en caractères d'un texte ou en nombre de textes ("
                          : "le texte dépasse la limite de caractères du serveur (") +
               std::to_string(limit->size) + " pour " + std::to_string(limit->limit) +
               " au plus), avec l'erreur : " + in_quotes(key, error_text(content), 160);
    // An error that is not a string, such as an object or null, still counts as given; the body is
    // then quoted in its place.
    if (content.error.kind != Member::Kind::absent)
        return " sans traduction, avec l'erreur : " +
               in_quotes(key,
                         content.error.kind == Member::Kind::text ? std::string_view(content.error.text) : reply.body,
                         160);
    if (!succeeded(reply))
        return std::string(", un échec") +
               (translated.kind != Member::Kind::absent ? " : son « translatedText » n'est pas pris pour une traduction"
                                                        : " sans erreur donnée") +
               " : " + in_quotes(key, reply.body);
    // From here on the status is 2xx and no error is given, so what is left to explain is the
    // shape of "translatedText".
    if (sent.list && translated.kind == Member::Kind::text)
        return " avec un seul texte là où une liste de " + std::to_string(sent.count) + " était envoyée";
    // read_translations accepts a list of the right length, so the counts differ here: 2 answers
    // for 3 texts read "avec 2 traductions pour 3 textes envoyés ensemble".
    if (sent.list && translated.kind == Member::Kind::texts)
        return " avec " + counted(translated.texts.size(), "traduction", true) + " pour " +
               counted(sent.count, "texte", false) + (sent.count > 1 ? " envoyés ensemble" : " envoyé en liste");
    if (translated.kind == Member::Kind::mixed)
        return " avec une liste « translatedText » qui ne tient pas que du texte : " + in_quotes(key, reply.body);
    if (translated.kind != Member::Kind::absent)
        return " avec un « translatedText » qui n'est pas du texte : " + in_quotes(key, reply.body);
    return " sans membre « translatedText » : " + in_quotes(key, reply.body);
}

// Why a reply that holds no usable translation holds none.
std::string why_no_translation(const platform::HttpResponse& reply, const ReplyContent& content, const ApiKey& key,
                               Sent sent) {
    const std::string lead = "le serveur a répondu HTTP " + std::to_string(reply.status);
    if (reply.status >= 100 && reply.status < 200) return lead + ", une réponse intermédiaire, sans réponse finale";
    if (reply.status >= 300 && reply.status < 400)
        return lead + " : il redirige vers " +
               (reply.location.empty() ? "une adresse qu'il ne donne pas" : in_quotes(key, reply.location, 200)) +
               ", et les redirections ne sont pas suivies ; donnez directement la bonne adresse";
    // Must come before the next test, which takes every other 403 for a matter of keys.
    if (reply.status == 403 && lowered(error_text(content)).find("request limits violations") != std::string::npos)
        return lead + ", avec l'erreur : " + in_quotes(key, error_text(content), 160) +
               " : il bannit un temps ce client, qui a dépassé trop souvent sa limite de requêtes ; réduisez "
               "--parallel_requests ou augmentez --batch_size, et attendez quelques minutes";
    if (reply.status == 403 || asks_for_a_key(reply, content)) return lead + refusal(content, key);
    // The statuses with a meaning of their own are dealt with; from here the body decides, and
    // only an object goes on to why_no_member.
    switch (content.outcome) {
        case ReplyContent::Outcome::too_deep:
            return lead + " avec du JSON imbriqué sur plus de " + std::to_string(kMaxJsonDepth) +
                   " niveaux : " + in_quotes(key, reply.body);
        case ReplyContent::Outcome::not_json:
            // Compressed bytes do not parse as JSON, so the header explains the failure better
            // than a quotation of them would.
            if (!reply.content_encoding.empty() && reply.content_encoding != "identity")
                return lead + " avec un contenu compressé (" + server_excerpt(reply.content_encoding, key.value, 40) +
                       ") qui n'a pas été demandé";
            if (reply.body.empty()) return lead + " sans contenu";
            return lead + " avec autre chose que du JSON : " + in_quotes(key, reply.body);
        case ReplyContent::Outcome::not_object:
            return lead + " sans membre « translatedText » : " + in_quotes(key, reply.body);
        case ReplyContent::Outcome::object:
            break;
    }
    return lead + why_no_member(reply, content, key, sent);
}

[[noreturn]] void fail(const platform::HttpResponse& reply, const ReplyContent& content, const ApiKey& key, Sent sent) {
    // The limit refusal goes along as data beside the message, so that its numbers can be had
    // without reading the French text.
    throw TranslationError(why_no_translation(reply, content, key, sent), reply, limit_refusal_of(reply, content));
}

// The cleaned translation, unless it is unfit to be written. `which` names the
// item of a list ("" for a single text).
std::string checked_translation(std::string_view translated, const platform::HttpResponse& reply,
                                std::string_view source, const ApiKey& key, AnswerTags tags,
                                const std::string& which = "") {
    const bool keep_tags = tags == AnswerTags::repaired;
    // Tags go before the cleaning: a line that held nothing but tags becomes empty, and clean_text
    // then drops it.
    std::string text =
        tags == AnswerTags::removed ? clean_text(markup::remove_tags(translated)) : clean_text(translated);
    // Looked for in the cleaned text, where a CR or a U+2028 has already become a line break and a
    // line hidden behind it shows.
    if (const auto line = find_timing_line(text))
        throw TranslationError("la réponse du serveur contient une ligne de minutage" + which + " : " +
                                   quoted_server_text(*line, key.value),
                               reply);
    // With repaired tags, emptiness is judged on what is left once the tags are repaired against
    // the source and removed. The repaired form serves this test alone: the text returned is the
    // cleaned one. An empty answer is refused below only when the source itself shows something.
    const bool empty =
        keep_tags ? clean_text(markup::remove_tags(markup::repair_tags(text, source), markup::TagKinds::kept)).empty()
                  : text.empty();
    // A source whose tags are text is empty only when it shows nothing at all.
    const std::string shown = tags == AnswerTags::text ? std::string(source)
                              : keep_tags              ? markup::remove_tags(source, markup::TagKinds::kept)
                                                       : markup::remove_tags(source);
    // An answer of tags alone shows nothing either, whatever their names.
    if ((empty && !clean_text(shown).empty()) || (shows_only_markup(text) && !shows_only_markup(source)))
        throw TranslationError("le serveur a répondu HTTP " + std::to_string(reply.status) +
                                   " avec une traduction vide" + which + " pour " +
                                   quoted_server_text(source, key.value),
                               reply);
    return text;
}

}  // namespace

std::string read_translation(const platform::HttpResponse& reply, std::string_view source, const ApiKey& key,
                             AnswerTags tags) {
    const ReplyContent content = read_content(reply.body);
    if (succeeded(reply) && content.outcome == ReplyContent::Outcome::object &&
        content.translated.kind == Member::Kind::text)
        return checked_translation(content.translated.text, reply, source, key, tags);
    // Does not return, so no path leaves the function without a value. A list answered to a single
    // text ends here too.
    fail(reply, content, key, Sent{});
}

std::vector<std::string> read_translations(const platform::HttpResponse& reply,
                                           const std::vector<std::string_view>& sources, const ApiKey& key,
                                           const std::vector<AnswerTags>& tags) {
    // Checked first, because tags[i] is read below without a bounds check.
    if (!tags.empty() && tags.size() != sources.size())
        throw std::invalid_argument("read_translations: one AnswerTags per source, or none");
    const ReplyContent content = read_content(reply.body);
    const std::vector<std::string>& answers = content.translated.texts;
    // Answers are paired with sources by position alone, so the counts must be equal; a mixed list
    // or one item too few refuses the whole reply.
    if (!succeeded(reply) || content.outcome != ReplyContent::Outcome::object ||
        content.translated.kind != Member::Kind::texts || answers.size() != sources.size())
        fail(reply, content, key, Sent{true, sources.size()});
    std::vector<std::string> translations;
    translations.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Counted from 1: i = 1 of 3 sources gives " (traduction n° 2 sur 3)".
        const std::string which =
            " (traduction n° " + std::to_string(i + 1) + " sur " + std::to_string(sources.size()) + ")";
        // A single unfit item throws, and the translations already checked are lost with it: the
        // caller gets the whole list or none.
        translations.push_back(checked_translation(answers[i], reply, sources[i], key,
                                                   tags.empty() ? AnswerTags::removed : tags[i], which));
    }
    return translations;
}

}  // namespace server
