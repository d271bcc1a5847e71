// Turns each new ".srt" file of the watch folder into a translation job.
#pragma once

#include <memory>
#include <string>

#include "platform/dir_watcher.hpp"
#include "platform/http_client.hpp"

namespace app {

class SRTHandler : public platform::WatchHandler {
public:
    // Uses its own libcurl client unless one is given.
    SRTHandler(std::string output_folder, std::string url, std::string source_lang, std::string target_lang,
               std::unique_ptr<platform::HttpClient> client = nullptr);

    // Ignores directories and paths not ending in ".srt" (case-sensitive);
    // otherwise announces the file and translates it. A failed job is reported
    // in one line on standard error, and the handler is ready for the next file.
    void on_created(const std::string& path, bool is_directory) override;

    const std::string output_folder;
    const std::string url;
    const std::string source_lang;
    const std::string target_lang;

private:
    std::unique_ptr<platform::HttpClient> client_;
};

}  // namespace app
