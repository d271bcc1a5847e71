// Whether a file's letters are of a script its source language writes: a Korean
// file given as English is refused rather than sent as English.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "subtitles/document.hpp"

namespace encoding {

// The scripts that most of a text's letters are in, when the language writes none of them.
struct ForeignScript {
    std::string name;         // in French ("hangeul", "kana japonais et sinogrammes"); empty: none
    std::size_t percent = 0;  // of the letters counted, in those scripts
    std::size_t letters = 0;  // letters counted (markup and lines kept as read aside)
};

// A clear majority of letters (80 % or more, and at least 20 letters) in scripts
// that `source_lang` does not write, named by the largest (or the two largest,
// when the largest alone is no such majority); nothing for a language whose
// scripts the table lacks, or for "auto".
ForeignScript foreign_script(const subtitles::Document& document, std::string_view source_lang);

// Throws InputError naming the script, when foreign_script finds one.
void check_script(const subtitles::Document& document, std::string_view source_lang);

}  // namespace encoding
