// The translation of one subtitle file, from reading it to removing it.
#pragma once

#include <string>

#include "translation/cue_translator.hpp"
#include "translation/settings.hpp"

namespace translation {

// "Episode1.srt" with target "fr" gives "Episode1-fr.srt": the last path
// component without its extension, "-", the target as typed, ".srt". A name
// made only of dots before its last dot (".srt") has no extension.
std::string output_file_name(const std::string& file_path, const std::string& target_lang);

// The folder, a "/" unless it already ends with one, and the name; an empty
// folder gives the name alone.
std::string output_file_path(const std::string& output_folder, const std::string& name);

// Reads the cues of `file_path` (in the encoding and the reading that the
// settings ask for: a line on standard error names an encoding other than
// UTF-8), translates each one in turn, writes them to the output folder, prints
// the time taken and removes the input. Throws on the first failure, with a
// French message that names the step; the input then stays and no output is
// written. When the reading leaves text or timing lines aside, the output is
// still written but the input is kept, with a line on standard error; when it
// reads no cue at all beside such text, or fewer than half of the timing lines,
// the job fails.
void process_file(const std::string& file_path, const JobSettings& settings, CueTranslator& translator);

// The same with one request at a time over a connection of its own, kept alive for the whole file.
void process_file(const std::string& file_path, const JobSettings& settings);

}  // namespace translation
