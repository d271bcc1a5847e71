// What the user asked for, as values handed down from the command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "subtitles/document.hpp"

namespace translation {

// How the cues' texts are cut into requests, and laid out once translated.
struct TextLayout {
    bool sentences = false;           // a sentence spread over several cues goes as one request
    std::size_t max_line_length = 0;  // wider lines are broken where layout::break_lines may; 0: lines as translated
    bool keep_formatting = false;     // tags, {\...} blocks and speaker lines kept (see formatting.hpp)
    // The server's longest text, in characters: no sentence is joined past it. 0: none known.
    std::size_t text_limit = 0;
};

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
    TextLayout layout;
    ApiKey api_key = {};
};

// How input files are read.
struct ReadingSettings {
    std::string input_encoding;  // "" for UTF-8 only, "auto", or an encoding that iconv knows
    bool lenient = false;        // also the usual variants of SubRip
};

// How each output is named: "{name}" stands for the input's name without its
// extension, "{ext}" for that extension without its dot ("srt", "vtt", "ass" or
// "ssa"), "{lang}" for the target language as typed, "{title}" and "{flags}"
// for that name cut before its trailing language and flag tokens and those flags
// (see split_release_name). The command line sees to it that "{lang}" and
// "{name}" or "{title}" are there and that no "/" is.
struct NamePattern {
    std::string text = "{name}-{lang}.{ext}";
    std::string source_lang = {};  // whose codes and names {title} takes off
};

// What a file's job needs besides the text.
struct JobSettings {
    std::string output_folder;
    // The outputs go beside each input, in its own folder, instead of the output
    // folder (see output_folder_for); and the input stays once translated.
    bool beside_input = false;
    bool keep_input = false;
    // A symbolic link given as the input is followed to its file (the command
    // for files: the user named it); its outputs go beside the link, after its name.
    bool follow_link = false;
    NamePattern name_pattern;
    ServiceSettings service;
    // One output per language, made in this order: at least one, none twice.
    std::vector<std::string> target_langs;
    ReadingSettings reading;
    // The formats the inbox takes, by their files' extensions; a file is read and
    // written in the format of its own extension.
    std::vector<subtitles::Format> formats = {subtitles::Format::srt};
    // ASS: the styles whose Dialogue lines are translated (the others are
    // written back as read), matched without regard to case; empty: all.
    std::vector<std::string> styles = {};
};

}  // namespace translation
