// The translation of one subtitle file, from reading it to removing it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/reading.hpp"
#include "subtitles/document.hpp"
#include "translation/cue_translator.hpp"
#include "translation/output_place.hpp"
#include "translation/settings.hpp"

namespace translation {

// Larger files are refused before they are read: real subtitle files hold a few
// megabytes at most, and a video named ".srt" by mistake must not fill the memory.
constexpr std::uint64_t kMaxSubtitleFileBytes = 64 * 1024 * 1024;

// A file the job cannot use as it is. The message is in French.
class JobError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Several target languages, and some of them failed: the others' outputs are
// written, and the input is kept. what() is the first failure's message.
class LanguagesFailed : public JobError {
public:
    struct Failure {
        std::string target_lang;
        std::string reason;  // French, without the language
    };
    LanguagesFailed(std::vector<Failure> failures, std::vector<std::string> written);
    const std::vector<Failure>& failures() const { return failures_; }
    const std::vector<std::string>& written() const { return written_; }  // the outputs' paths

private:
    std::vector<Failure> failures_;
    std::vector<std::string> written_;
};

// What became of the input once its translation was written.
enum class InputFate {
    removed,            // or it was already gone
    kept_as_asked,      // the settings keep every input (JobSettings::keep_input)
    kept_untaken_text,  // the reading left text or timing lines aside: see untaken
    changed,            // rewritten or replaced during the job: the new content is left for a job of its own
    kept_aside,         // replaced as it was removed, and the new version's name taken again: see kept_as
    not_removable,      // see removal_error
};

// What a job did, in facts: the lines that tell the user are app/'s.
struct JobResult {
    std::vector<std::string> output_paths;    // one per target language, in their order
    std::chrono::duration<double> elapsed{};  // from the start of the job to the last output written
    InputFate input = InputFate::removed;
    std::string removal_error;                       // the system's reason, when not_removable
    std::string kept_as;                             // where the new version is kept, when kept_aside
    encoding::EncodingRead encoding;                 // its `encoding` is empty when the file was UTF-8 as asked
    std::optional<encoding::ReadingReport> untaken;  // what the reading left aside, when kept_untaken_text
    std::size_t texts = 0;                           // distinct texts to translate, counted over every language
    std::size_t texts_from_memory = 0;               // of which the translation memory knew so many
    bool unmarked = false;                           // the outputs' file system keeps no mark (kSourceMark) on them
};

// Checks that every output can be written (its folder exists and is writable,
// its name fits, and no file there that `written` may not replace: see
// WrittenOutputs::check_free), reads the cues of `file_path` (at most kMaxSubtitleFileBytes, in
// the encoding and the reading that the settings ask for) once, and for each target language in turn translates them
// and writes them atomically to the output folder (output_folder_for), each marked with the input's identity
// (kSourceMark) and recorded in `written`; then removes the input if it is still the file that was read and the
// settings do not keep it. Prints
// nothing: the result says what happened, and `on_progress` hears of the number of cues to translate (counted over all
// the languages) before the first request, then of every cue translated, and of how many came from the memory.
//
// Throws on the first failure, with a French message that names the step; the
// input then stays, no output is written and an earlier one stays as it was.
// With several targets, one that fails does not stop the others: once all have
// been tried, LanguagesFailed says which failed; the outputs of the others are
// written. When the reading leaves text or timing lines aside, the outputs are
// still written but the input is kept; when it reads no cue at all beside such
// text, or fewer than half of the timing lines, the job fails before any request.
JobResult process_file(const std::string& file_path, const JobSettings& settings, CueTranslator& translator,
                       const CueTranslator::Progress& on_progress = {}, WrittenOutputs* written = nullptr);

}  // namespace translation
