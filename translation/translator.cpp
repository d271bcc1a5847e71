#include "translation/translator.hpp"

#include <nlohmann/json.hpp>

#include "platform/console.hpp"
#include "translation/tags.hpp"

namespace translation {

namespace {

std::string as_text(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>()
                             : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string translate_text(const std::string& text, const ServiceSettings& service, const std::string& target_lang,
                           platform::HttpClient& client) {
    const nlohmann::ordered_json request = {{"q", text}, {"source", service.source_lang}, {"target", target_lang}};
    const platform::HttpResponse reply = client.post_json(service.url, request.dump());
    const std::string status = "HTTP " + std::to_string(reply.status);

    const nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
    if (answer.is_discarded())
        throw TranslationError("le serveur a répondu " + status + " avec autre chose que du JSON : « " +
                                   platform::excerpt(reply.body) + " »",
                               reply);
    if (!answer.is_object() || !answer.contains("translatedText")) {
        if (answer.is_object() && answer.contains("error"))
            throw TranslationError("le serveur a répondu " + status + " sans traduction, avec l'erreur : « " +
                                       as_text(answer["error"]) + " »",
                                   reply);
        throw TranslationError("le serveur a répondu " + status + " sans membre « translatedText »", reply);
    }
    const nlohmann::json& translated = answer["translatedText"];
    if (!translated.is_string())
        throw TranslationError("le serveur a répondu " + status + " avec un « translatedText » qui n'est pas du texte",
                               reply);
    return collapse_line_breaks(remove_tags(translated.get_ref<const std::string&>()));
}

std::string translate_text(const std::string& text, const ServiceSettings& service, const std::string& target_lang) {
    platform::CurlHttpClient client;
    return translate_text(text, service, target_lang, client);
}

}  // namespace translation
