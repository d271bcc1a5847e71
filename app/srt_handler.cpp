#include "app/srt_handler.hpp"

#include <cstdio>
#include <exception>

#include "platform/atomic_file.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "platform/terminal_progress.hpp"
#include "translation/job.hpp"

namespace app {

namespace {

// The encoding the file was read in, if not UTF-8; the time report; then a
// warning when the input stays in the watch folder.
void report(const std::string& path, const translation::JobResult& result) {
    if (!result.encoding_notice.empty()) platform::print_error_line(result.encoding_notice);
    const std::string shown = platform::display_path(path);
    const std::string output = platform::display_path(result.output_path);
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f", result.elapsed.count());
    platform::print_line("Traduction de " + shown + " en " + seconds + " seconds");

    switch (result.input) {
        case translation::InputFate::removed:
            break;
        case translation::InputFate::kept_untaken_text:
            platform::print_error_line(result.untaken_notice);
            break;
        case translation::InputFate::changed:
            platform::print_error_line("Fichier modifié pendant sa traduction : " + shown +
                                       " est conservé et sera traduit à nouveau.");
            break;
        case translation::InputFate::not_removable:
            platform::print_error_line("Suppression impossible de " + shown + " (" + result.removal_error +
                                       ") : " + output + " est écrit, mais l'original est conservé.");
            break;
    }
}

}  // namespace

SRTHandler::SRTHandler(translation::JobSettings settings, translation::ExchangeOptions exchange)
    : settings(std::move(settings)), translator_(exchange) {
    platform::remove_stale_temporary_files(this->settings.output_folder.empty() ? "." : this->settings.output_folder);
}

void SRTHandler::on_created(const std::string& path, bool is_directory) {
    if (is_directory || !path.ends_with(".srt")) return;
    platform::print_line("Nouveau srt détecté: " + platform::display_path(path));
    translation::JobResult result;
    try {
        platform::TerminalProgress progress(platform::file_name(path));
        result = translation::process_file(
            path, settings, translator_,
            [&progress](std::size_t done, std::size_t total) { progress.update(done, total); });
    } catch (const std::exception& e) {  // the progress line is gone by now
        platform::print_error_line("Échec de la traduction de " + platform::display_path(path) + " : " + e.what());
        return;
    }
    report(path, result);
}

}  // namespace app
