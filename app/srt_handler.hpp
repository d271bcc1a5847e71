// Turns each new ".srt" file of the watch folder into a translation job.
#pragma once

#include <string>

#include "platform/dir_watcher.hpp"
#include "translation/cue_translator.hpp"

namespace app {

class SRTHandler : public platform::WatchHandler {
public:
    SRTHandler(std::string output_folder, std::string url, std::string source_lang, std::string target_lang,
               translation::ExchangeOptions exchange = {});

    // Ignores directories and paths not ending in ".srt" (case-sensitive);
    // otherwise announces the file and translates it. A failed job is reported
    // in one line on standard error, and the handler is ready for the next file.
    void on_created(const std::string& path, bool is_directory) override;

    const std::string output_folder;
    const std::string url;
    const std::string source_lang;
    const std::string target_lang;

private:
    translation::CueTranslator translator_;
};

}  // namespace app
