// One exchange with a LibreTrad server: the text of one cue, translated.
#pragma once

#include <string>

#include "platform/http_client.hpp"
#include "translation/reply.hpp"

namespace translation {

// Posts {"q": text, "source": source_lang, "target": target_lang} to `url` and
// returns the translation that the reply holds (see read_translation).
// Throws platform::HttpError when no usable reply comes, TranslationError when
// the reply holds no usable translation.
std::string translate_text(const std::string& text, const std::string& url, const std::string& source_lang,
                           const std::string& target_lang, platform::HttpClient& client);

// The same over a connection of its own.
std::string translate_text(const std::string& text, const std::string& url, const std::string& source_lang,
                           const std::string& target_lang);

}  // namespace translation
