// The watch folder as a media library (--in_place): which of its files are inputs.
#pragma once

#include <string>

#include "translation/settings.hpp"

namespace app {

// What a subtitle file of the library is to the program.
enum class LibraryFile {
    input,           // to be translated
    own_output,      // written by srt-inbox (it bears its mark), or named as one of its outputs would be
    other_language,  // its name ends with another language than the source ("Zorro.fr.srt" from "en")
    up_to_date,      // every output exists and is no older than it
};

LibraryFile judge_library_file(const std::string& path, const translation::JobSettings& settings);

// The same, from the file's mark and name alone: input, own_output or
// other_language (never with --source_lang auto), whatever its outputs.
LibraryFile judge_library_name(const std::string& path, const translation::JobSettings& settings);

// For the command for files: the line that says why the named file at `path`
// is left aside, a translation or in another language (see
// judge_library_name); "" when it is to be translated.
std::string named_file_left_aside(const std::string& path, const translation::JobSettings& settings);

// At start: the line that counts the subtitle files of `folder` (those of the
// formats taken; in its whole tree when `recursive`, links to folders not
// followed) left aside because they carry another language, or are translated
// already; "" when there are none.
std::string library_start_line(const std::string& folder, const translation::JobSettings& settings, bool recursive);

}  // namespace app
