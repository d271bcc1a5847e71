// The names of a file's outputs: the pattern that makes them, and the names it makes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace naming {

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

// The pattern with every "{name}" replaced by the last path component without
// its extension, every "{ext}" by that extension without its dot (the last
// one's, even in a name made only of dots before it: "srt" for ".srt"), and every
// "{lang}" by the target as typed: "Episode1.srt" with target "fr" gives
// "Episode1-fr.srt" by default, "Episode1.vtt" gives "Episode1-fr.vtt". "{title}" and "{flags}" are
// that name split by split_release_name for the pattern's source language:
// "{title}.{lang}{flags}.srt" turns "Film.en.forced.srt" into "Film.fr.forced.srt". A name made only of dots
// before its last dot (".srt") has no extension.
std::string output_file_name(const std::string& file_path, const std::string& target_lang,
                             const NamePattern& pattern = {});

// Whether `name` is a name that the pattern gives an output in one of `targets`:
// "Zorro.es.srt" under {title}.{lang}{flags}.{ext} with target "es", "Zorro-es.srt" under the default.
bool is_output_name(std::string_view name, const std::vector<std::string>& targets, const NamePattern& pattern);

}  // namespace naming
