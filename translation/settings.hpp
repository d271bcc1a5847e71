// What the user asked for, as values handed down from the command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace translation {

// How the cues' texts are cut into requests, and laid out once translated.
struct TextLayout {
    bool sentences = false;           // a sentence spread over several cues goes as one request
    std::size_t max_line_length = 0;  // longer lines are broken at spaces; 0: lines as translated
    bool keep_formatting = false;     // tags, {\...} blocks and speaker lines kept (see formatting.hpp)
};

// The server, the language the texts are in, and their layout: what every
// request of a file shares, whatever language it asks for.
struct ServiceSettings {
    std::string url;  // the server's translation address, used as typed
    std::string source_lang;
    TextLayout layout;
};

// How input files are read.
struct ReadingSettings {
    std::string input_encoding;  // "" for UTF-8 only, "auto", or an encoding that iconv knows
    bool lenient = false;        // also the usual variants of SubRip
};

// How each output is named: "{name}" stands for the input's name without its
// extension, "{lang}" for the target language as typed. The command line sees
// to it that both are there and that no "/" is.
struct NamePattern {
    std::string text = "{name}-{lang}.srt";
};

// What a file's job needs besides the text.
struct JobSettings {
    std::string output_folder;
    NamePattern name_pattern;
    ServiceSettings service;
    // One output per language, made in this order: at least one, none twice.
    std::vector<std::string> target_langs;
    ReadingSettings reading;
};

}  // namespace translation
