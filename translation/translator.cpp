#include "translation/translator.hpp"

#include <nlohmann/json.hpp>

namespace translation {

std::string translate_text(const std::string& text, const ServiceSettings& service, const std::string& target_lang,
                           platform::HttpClient& client) {
    nlohmann::ordered_json request = {{"q", text}, {"source", service.source_lang}, {"target", target_lang}};
    if (!service.api_key.value.empty()) request["api_key"] = service.api_key.value;
    return read_translation(client.post_json(service.url, request.dump()), text, service.api_key,
                            service.layout.keep_formatting);
}

}  // namespace translation
