// Watching the folder until the user interrupts the program.
#pragma once

#include <string>

#include "translation/cue_translator.hpp"
#include "translation/settings.hpp"

namespace app {

// Blocks the interrupt signal in the calling thread and in every thread it
// starts afterwards, so that only the main thread takes it, synchronously.
// Call it first thing, before any thread exists.
void block_interrupt();

// Translates every new ".srt" file of `folder_path` until the first interrupt,
// then lets the file in progress finish and returns. A second interrupt during
// that wait (or one during set-up) prints "Arrêt de l'application...", and
// ends the process one second later with status 0. Throws
// platform::WatchError when the folder cannot be watched.
void monitor_folder(const std::string& folder_path, const translation::JobSettings& settings,
                    const translation::ExchangeOptions& exchange = {});

}  // namespace app
