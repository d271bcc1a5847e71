// The command line: long options, help and French errors.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "subtitles/document.hpp"
#include "translation/cue_translator.hpp"
#include "translation/settings.hpp"

namespace app {

struct Options {
    std::string watch_folder;
    std::string output_folder;
    std::string libretrad_api_url;
    std::string source_lang;
    std::vector<std::string> target_langs;  // one or more, none twice
    // Optional; the exchange's own defaults unless given.
    double request_timeout_seconds =  // limit of one whole exchange with the server
        std::chrono::duration<double>(translation::ExchangeOptions{}.timeouts.whole_exchange).count();
    int retries = translation::ExchangeOptions{}.retries;                      // (0 to 10)
    int parallel_requests = translation::ExchangeOptions{}.parallel_requests;  // (1 to 16)
    int batch_size = translation::ExchangeOptions{}.batch_size;                // texts in one request (1 to 128)
    bool sentences = false;            // consecutive cues of one sentence sent as one request
    int max_line_length = 0;           // longer translated lines are broken (10 to 1000); 0: not broken
    bool keep_formatting = false;      // tags, {\...} blocks and speaker lines kept
    naming::NamePattern name_pattern;  // holds {name} or {title}, and {lang}, and no "/"
    std::vector<subtitles::Format> formats = translation::JobSettings{}.formats;  // none twice
    std::vector<std::string> styles;  // ASS: the styles whose Dialogue lines are translated; empty: all
    bool existing = false;            // the files already in the watch folder are translated too
    bool recursive = false;           // the watch folder is a tree: every folder under it is watched
    double rescan_seconds = 0;        // the tree is also walked at this interval; 0: never
    std::string input_encoding;       // "" for UTF-8 only, "auto", or an encoding that iconv knows
    bool lenient = false;             // also the usual variants of SubRip
    double settle_seconds = 0;        // a file is taken once left alone that long; 0: once its writer closes it
    std::string memory;               // the translation memory's file; "" for none
    std::string api_key_file;         // whose first line is the server's key; "" for none given
    // The media library: outputs beside their inputs, inputs kept.
    bool in_place = false;           // the watch folder's outputs beside their inputs (no --output_folder)
    std::vector<std::string> files;  // translated, then the program ends; empty: the watch folder is watched
};

struct CommandLine {
    enum class Action { run, help, error };
    Action action = Action::error;
    Options options;
    std::string error;  // what is wrong, when action is error
};

// The address and language options are required, and the folders for
// watching: --watch_folder, and --output_folder unless --in_place. Arguments
// that are no option are files to translate at once (then neither folder is
// required, and --watch_folder is refused); --in_place refuses --output_folder. A value follows a
// space or an "=", and is taken exactly as typed once it passes its option's
// check: a language code holds only letters, digits, "-" and "_" (the target
// may be several codes, separated by commas, none twice); the name pattern
// holds "{name}" or "{title}", and "{lang}", and neither "/" nor a control character, and without
// "{ext}" ends with an extension of every format taken (--formats); the address
// starts with http:// or https:// (in any case) and holds no space or control
// character; numbers must lie in their range. Options may come in any order,
// the last of a repeated option wins, and an unambiguous start of an option's
// name stands for it. A value that is itself one of the options
// ("--source_lang --target_lang fr") counts as missing.
CommandLine parse_command_line(const std::vector<std::string>& args);  // args[0] is the program

std::string usage_line();
std::string help_text();

}  // namespace app
