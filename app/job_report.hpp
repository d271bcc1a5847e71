// The lines that tell the user what a translation job did, from the facts it returns.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "encoding/reading.hpp"

namespace app {

// Why a job failed, for its line: the exception's message, or, when memory ran
// out (here or in the failure that it carries nested), words that say so and
// that the input stays.
std::string failure_reason(const std::exception& failure);

// "out/a-fr.srt est écrit", "out/a-fr.srt et out/a-de.srt sont écrits", paths shown safely.
std::string outputs_written(const std::vector<std::string>& outputs);

// "Encodage de in/a.srt : WINDOWS-1252, deviné d'après … ; texte converti en UTF-8",
// or "" when the file was UTF-8 as asked. `shown` is the input's path as displayed.
std::string encoding_notice(const std::string& shown, const encoding::EncodingRead& encoding);

// The line for a file that is translated but kept because the reading left text
// aside: what it left (encoding::describe_reading), then what was written.
std::string untaken_notice(const std::string& shown, const std::vector<std::string>& outputs,
                           const encoding::ReadingReport& reading);

}  // namespace app
