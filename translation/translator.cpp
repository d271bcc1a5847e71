/*
 * Turns one text or several into a JSON request, posts it through the caller's HttpClient and
 * passes the reply on to be read, together with the source texts, the API key and how tags in each
 * answer are to be treated. Both entry points share one body builder and one tag rule.
 */
#include "translation/translator.hpp"

#include <nlohmann/json.hpp>

namespace translation {

namespace {

// tags_are_text is tested first, so keep_formatting has no say for such a text.
server::AnswerTags answer_tags(const server::ServiceSettings& service, bool tags_are_text) {
    return tags_are_text                    ? server::AnswerTags::text
           : service.layout.keep_formatting ? server::AnswerTags::repaired
                                            : server::AnswerTags::removed;
}

// `q` may be a string or an array. dump() throws when a string in it is not valid UTF-8.
std::string request_body(nlohmann::ordered_json q, const server::ServiceSettings& service,
                         const std::string& target_lang) {
    nlohmann::ordered_json request = {{"q", std::move(q)}, {"source", service.source_lang}, {"target", target_lang}};
    if (!service.api_key.value.empty()) request["api_key"] = service.api_key.value;
    return request.dump();
}

}  // namespace

std::string translate_text(const std::string& text, const server::ServiceSettings& service,
                           const std::string& target_lang, platform::HttpClient& client, bool tags_are_text) {
    return server::read_translation(client.post_json(service.url, request_body(text, service, target_lang)), text,
                                    service.api_key, answer_tags(service, tags_are_text));
}

std::vector<std::string> translate_texts(const std::vector<TextToTranslate>& texts,
                                         const server::ServiceSettings& service, const std::string& target_lang,
                                         platform::HttpClient& client) {
    // An empty list does not stop here: it is posted with "q" as an empty array.
    if (texts.size() == 1)
        return {translate_text(std::string(texts[0].text), service, target_lang, client, texts[0].tags_are_text)};
    nlohmann::ordered_json q = nlohmann::ordered_json::array();
    std::vector<std::string_view> sources;
    std::vector<server::AnswerTags> tags;
    // Both vectors are filled in step, so index i means the same text in each. The views point
    // into the caller's storage.
    for (const TextToTranslate& t : texts) {
        q.push_back(t.text);
        sources.push_back(t.text);
        tags.push_back(answer_tags(service, t.tags_are_text));
    }
    return server::read_translations(client.post_json(service.url, request_body(std::move(q), service, target_lang)),
                                     sources, service.api_key, tags);
}

}  // namespace translation
