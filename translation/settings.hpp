// What the user asked for, as values handed down from the command line.
#pragma once

#include <cstddef>
#include <string>

namespace translation {

// How the cues' texts are cut into requests, and laid out once translated.
struct TextLayout {
    bool sentences = false;           // a sentence spread over several cues goes as one request
    std::size_t max_line_length = 0;  // longer lines are broken at spaces; 0: lines as translated
};

// Where and how each text is translated.
struct ServiceSettings {
    std::string url;  // the server's translation address, used as typed
    std::string source_lang;
    std::string target_lang;
    TextLayout layout;
};

// How input files are read.
struct ReadingSettings {
    std::string input_encoding;  // "" for UTF-8 only, "auto", or an encoding that iconv knows
    bool lenient = false;        // also the usual variants of SubRip
};

// What a file's job needs besides the text.
struct JobSettings {
    std::string output_folder;
    ServiceSettings service;
    ReadingSettings reading;
};

}  // namespace translation
