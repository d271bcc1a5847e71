// What the user asked for, as values handed down from the command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "naming/name_pattern.hpp"
#include "server/service.hpp"
#include "subtitles/document.hpp"

namespace translation {

// How input files are read.
struct ReadingSettings {
    std::string input_encoding;  // "" for UTF-8 only, "auto", or an encoding that iconv knows
    bool lenient = false;        // also the usual variants of SubRip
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
    naming::NamePattern name_pattern;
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
