#include "app/srt_handler.hpp"

#include <exception>

#include "platform/console.hpp"
#include "translation/job.hpp"

namespace app {

SRTHandler::SRTHandler(translation::JobSettings settings, translation::ExchangeOptions exchange)
    : settings(std::move(settings)), translator_(exchange) {}

void SRTHandler::on_created(const std::string& path, bool is_directory) {
    if (is_directory || !path.ends_with(".srt")) return;
    platform::print_line("Nouveau srt détecté: " + path);
    try {
        translation::process_file(path, settings, translator_);
    } catch (const std::exception& e) {
        platform::print_error_line("Échec de la traduction de " + path + " : " + e.what());
    }
}

}  // namespace app
