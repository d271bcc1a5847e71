/*
 * Turns the body of an HTTP reply into a cleaned translation, or into a TranslationError whose
 * French message explains what came instead. The body goes once through a streaming JSON handler,
 * which notes the shape of the document and two of its members. A string "translatedText" is then
 * checked against the source text; anything else goes to a chain of tests on status and content
 * that picks the message. The API key goes along to each place that quotes the server, for
 * quoted_server_text and server_excerpt to compare with.
 */
#include "translation/reply.hpp"

#include <nlohmann/json.hpp>

#include "platform/console.hpp"
#include "translation/formatting.hpp"
#include "translation/server_text.hpp"
#include "translation/tags.hpp"

namespace translation {

namespace {

// A member of the reply's top-level object, as far as we care.
struct Member {
    // `absent` means the key never came up; `other` covers null, booleans, numbers, arrays and
    // objects, so a member of the wrong type can be told from a missing one.
    enum class Kind { absent, text, other } kind = Kind::absent;
    std::string text;
};

struct ReplyContent {
    enum class Outcome { object, not_object, not_json, too_deep } outcome = Outcome::not_json;
    Member translated;  // "translatedText"
    Member error;       // "error"
};

// Reads the JSON of a reply as it streams past, keeping only the two members
// that matter: no tree of the whole reply is built, and parsing stops as soon
// as the nesting passes kMaxJsonDepth.
class ReplyReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit ReplyReader(ReplyContent& content) : content_(content) {}

    // Values that aren't strings pass null: only their presence matters, and the member becomes
    // `other`.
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
    // Keys below the top level are ignored. In {"error":{"translatedText":"x"}}, opening the inner
    // object marks "error" as `other` and clears member_, so the inner key at depth 2 selects
    // nothing.
    bool key(string_t& name) override {
        if (depth_ == 1)
            member_ = name == "translatedText" ? &content_.translated : name == "error" ? &content_.error : nullptr;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value where a member of the top-level object is awaited is that member's.
    bool value(string_t* text) {
        // A repeated key overwrites the earlier one, so the last wins, and a last value that is no
        // string also empties the text. The parser lets a handler move from the string it passes.
        if (depth_ == 1 && member_ != nullptr) {
            member_->kind = text != nullptr ? Member::Kind::text : Member::Kind::other;
            member_->text = text != nullptr ? std::move(*text) : std::string();
        }
        member_ = nullptr;
        return true;
    }
    bool open(bool object) {
        if (depth_ == 0) content_.outcome = object ? ReplyContent::Outcome::object : ReplyContent::Outcome::not_object;
        // Must come before the depth grows: the container is itself the value of the member
        // awaited at depth 1. The outermost container counts as level 1, so 32 levels pass and the
        // 33rd stops the parse.
        value(nullptr);
        if (++depth_ <= kMaxJsonDepth) return true;
        content_.outcome = ReplyContent::Outcome::too_deep;
        return false;
    }
    bool close() {
        --depth_;
        return true;
    }

    ReplyContent& content_;
    int depth_ = 0;
    // Points into content_ only between a wanted top-level key and its value; null the rest of the
    // time.
    Member* member_ = nullptr;
};

ReplyContent read_content(const std::string& body) {
    ReplyContent content;
    ReplyReader reader(content);
    const bool parsed = nlohmann::json::sax_parse(body, &reader);
    // A body cut short, such as {"translatedText":"a", has already set the outcome to `object` and
    // filled the member; resetting the outcome keeps that partial text from being used.
    if (!parsed && content.outcome != ReplyContent::Outcome::too_deep)
        content.outcome = ReplyContent::Outcome::not_json;
    // A lone scalar such as 42 is valid JSON but opens no container, so the outcome still has its
    // initial value here.
    if (parsed && content.outcome == ReplyContent::Outcome::not_json)
        content.outcome = ReplyContent::Outcome::not_object;
    return content;
}

// What a 403 means: a key refused, or one needed.
std::string refusal(const ReplyContent& content, const ApiKey& key) {
    const std::string error = content.error.kind == Member::Kind::text
                                  ? ", avec l'erreur : " + quoted_server_text(content.error.text, key.value, 160)
                                  : "";
    if (!key.value.empty())
        return error + " : il refuse la clé d'API lue dans " + key.origin +
               " ; vérifiez-la auprès de l'administrateur du serveur";
    return error +
           " : il demande sans doute une clé d'API, et aucune n'est donnée ; mettez-la sur la première "
           "ligne d'un fichier donné par --api_key_file FICHIER, ou dans la variable d'environnement "
           "LIBRETRAD_API_KEY";
}

// Why a reply that holds no usable translation holds none.
std::string why_no_translation(const platform::HttpResponse& reply, const ReplyContent& content, const ApiKey& key) {
    const auto in_quotes = [&key](std::string_view text, std::size_t max_bytes = 80) {
        return quoted_server_text(text, key.value, max_bytes);
    };
    // The status tests come before the content ones, so a redirect with an HTML page is explained
    // as a redirect, not as a body that isn't JSON.
    const std::string lead = "le serveur a répondu HTTP " + std::to_string(reply.status);
    if (reply.status >= 100 && reply.status < 200) return lead + ", une réponse intermédiaire, sans réponse finale";
    if (reply.status >= 300 && reply.status < 400)
        return lead + " : il redirige vers " +
               (reply.location.empty() ? "une adresse qu'il ne donne pas" : in_quotes(reply.location, 200)) +
               ", et les redirections ne sont pas suivies ; donnez directement la bonne adresse";
    if (reply.status == 403) return lead + refusal(content, key);
    switch (content.outcome) {
        case ReplyContent::Outcome::too_deep:
            return lead + " avec du JSON imbriqué sur plus de " + std::to_string(kMaxJsonDepth) +
                   " niveaux : " + in_quotes(reply.body);
        case ReplyContent::Outcome::not_json:
            // Tested before the body is quoted, since compressed bytes would make an unreadable
            // excerpt.
            if (!reply.content_encoding.empty() && reply.content_encoding != "identity")
                return lead + " avec un contenu compressé (" + server_excerpt(reply.content_encoding, key.value, 40) +
                       ") qui n'a pas été demandé";
            if (reply.body.empty()) return lead + " sans contenu";
            return lead + " avec autre chose que du JSON : " + in_quotes(reply.body);
        case ReplyContent::Outcome::not_object:
            return lead + " sans membre « translatedText » : " + in_quotes(reply.body);
        case ReplyContent::Outcome::object:
            break;
    }
    // Only an object gets this far. An error that isn't a string, such as {"error":{"code":1}},
    // has no text kept, so the whole body is quoted instead.
    if (content.error.kind != Member::Kind::absent)
        return lead + " sans traduction, avec l'erreur : " +
               in_quotes(content.error.kind == Member::Kind::text ? std::string_view(content.error.text) : reply.body,
                         160);
    if (content.translated.kind != Member::Kind::absent)
        return lead + " avec un « translatedText » qui n'est pas du texte : " + in_quotes(reply.body);
    return lead + " sans membre « translatedText » : " + in_quotes(reply.body);
}

// The cleaned translation, unless it is unfit to be written.
std::string checked_translation(std::string_view translated, const platform::HttpResponse& reply,
                                std::string_view source, const ApiKey& key, AnswerTags tags) {
    const bool keep_tags = tags == AnswerTags::repaired;
    std::string text = tags == AnswerTags::removed ? clean_text(remove_tags(translated)) : clean_text(translated);
    if (const auto line = find_timing_line(text))
        throw TranslationError(
            "la réponse du serveur contient une ligne de minutage : " + quoted_server_text(*line, key.value), reply);
    // With `repaired`, emptiness is judged on a repaired and stripped copy, but the text returned
    // keeps its tags as received: apply_to_pieces repairs them later against the request's text.
    const bool empty = keep_tags ? clean_text(strip_tags(repair_tags(text, source))).empty() : text.empty();
    // A source whose tags are text is empty only when it shows nothing at all.
    const std::string shown = tags == AnswerTags::text ? std::string(source)
                              : keep_tags              ? strip_tags(source)
                                                       : remove_tags(source);
    // An answer of tags alone shows nothing either, whatever their names.
    if ((empty && !clean_text(shown).empty()) || (shows_only_markup(text) && !shows_only_markup(source)))
        throw TranslationError("le serveur a répondu HTTP " + std::to_string(reply.status) +
                                   " avec une traduction vide pour " + quoted_server_text(source, key.value),
                               reply);
    return text;
}

}  // namespace

std::string read_translation(const platform::HttpResponse& reply, std::string_view source, const ApiKey& key,
                             AnswerTags tags) {
    const ReplyContent content = read_content(reply.body);
    // The status isn't consulted here, nor is an "error" member that stands beside a string
    // translation.
    if (content.outcome == ReplyContent::Outcome::object && content.translated.kind == Member::Kind::text)
        return checked_translation(content.translated.text, reply, source, key, tags);
    // The reply goes into the exception for its status and retry delay, which transient() and
    // retry_after() give to the caller.
    throw TranslationError(why_no_translation(reply, content, key), reply);
}

}  // namespace translation
