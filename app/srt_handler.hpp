// Turns each new ".srt" file of the watch folder into a translation job.
#pragma once

#include <string>

#include "platform/dir_watcher.hpp"
#include "translation/cue_translator.hpp"
#include "translation/settings.hpp"

namespace app {

class SRTHandler : public platform::WatchHandler {
public:
    // Removes the temporary files that a killed run left in the output folder.
    explicit SRTHandler(translation::JobSettings settings, translation::ExchangeOptions exchange = {});

    // Ignores directories and paths not ending in ".srt" (case-sensitive);
    // otherwise announces the file, translates it with a progress line on a
    // terminal, and reports: the time taken, then a warning when the input is
    // kept; or one failure line on standard error. Ready for the next file in any case.
    void on_created(const std::string& path, bool is_directory) override;

    const translation::JobSettings settings;

private:
    translation::CueTranslator translator_;
};

}  // namespace app
