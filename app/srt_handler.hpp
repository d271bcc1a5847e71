// Turns each new ".srt" file of the watch folder into a translation job.
#pragma once

#include <string>

#include "platform/dir_watcher.hpp"
#include "translation/cue_translator.hpp"
#include "translation/settings.hpp"

namespace app {

class SRTHandler : public platform::WatchHandler {
public:
    explicit SRTHandler(translation::JobSettings settings, translation::ExchangeOptions exchange = {});

    // Ignores directories and paths not ending in ".srt" (case-sensitive);
    // otherwise announces the file and translates it. A failed job is reported
    // in one line on standard error, and the handler is ready for the next file.
    void on_created(const std::string& path, bool is_directory) override;

    const translation::JobSettings settings;

private:
    translation::CueTranslator translator_;
};

}  // namespace app
