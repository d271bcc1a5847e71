// What the user asked for, as values handed down from the command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "server/service.hpp"
#include "subtitles/document.hpp"

namespace translation {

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
    server::ServiceSettings service;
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
