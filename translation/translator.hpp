// One exchange with a LibreTrad server: the text of one cue, or the texts of
// several sent together, translated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.hpp"
#include "server/reply.hpp"
#include "translation/settings.hpp"

namespace translation {

// Posts {"q": text, "source": service.source_lang, "target": target_lang},
// with "api_key" when the service has one, to the service's url and returns the translation that the reply holds (see
// read_translation). Throws platform::HttpError when no usable reply comes,
// TranslationError when the reply holds no usable translation.
// `tags_are_text`: the text holds what looks like tags as letters (Subtitle::tags_are_text).
std::string translate_text(const std::string& text, const server::ServiceSettings& service,
                           const std::string& target_lang, platform::HttpClient& client, bool tags_are_text = false);

struct TextToTranslate {
    std::string_view text;
    bool tags_are_text = false;
};

// The same for several texts in one request, "q" a list of them, and the
// translations, one per text in order (see read_translations). One text alone
// goes as translate_text sends it.
std::vector<std::string> translate_texts(const std::vector<TextToTranslate>& texts,
                                         const server::ServiceSettings& service, const std::string& target_lang,
                                         platform::HttpClient& client);

}  // namespace translation
