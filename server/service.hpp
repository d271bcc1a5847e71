// A translation server as every request of a file sees it.
#pragma once

#include <string>

#include "layout/text_layout.hpp"

namespace server {

// The key some servers require, sent as the member "api_key" of every
// translation, and where it was read, for the messages (which never show it).
struct ApiKey {
    std::string value;   // "" for none: the member is not sent
    std::string origin;  // "le fichier /etc/srt-inbox/cle", "la variable d'environnement LIBRETRAD_API_KEY"
};

// The server, the language the texts are in, and their layout: what every
// request of a file shares, whatever language it asks for.
struct ServiceSettings {
    std::string url;  // the server's translation address, used as typed
    std::string source_lang;
    layout::TextLayout layout;
    ApiKey api_key = {};
};

}  // namespace server
