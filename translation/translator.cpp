#include "translation/translator.hpp"

#include <nlohmann/json.hpp>

namespace translation {

std::string translate_text(const std::string& text, const ServiceSettings& service, const std::string& target_lang,
                           platform::HttpClient& client, bool tags_are_text) {
    nlohmann::ordered_json request = {{"q", text}, {"source", service.source_lang}, {"target", target_lang}};
    if (!service.api_key.value.empty()) request["api_key"] = service.api_key.value;
    const AnswerTags tags = tags_are_text                    ? AnswerTags::text
                            : service.layout.keep_formatting ? AnswerTags::repaired
                                                             : AnswerTags::removed;
    return read_translation(client.post_json(service.url, request.dump()), text, service.api_key, tags);
}

}  // namespace translation
