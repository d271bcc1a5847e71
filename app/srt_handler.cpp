#include "app/srt_handler.hpp"

#include <exception>

#include "platform/console.hpp"
#include "translation/job.hpp"

namespace app {

SRTHandler::SRTHandler(std::string output_folder, std::string url, std::string source_lang,
                       std::string target_lang, translation::ExchangeOptions exchange)
    : output_folder(std::move(output_folder)),
      url(std::move(url)),
      source_lang(std::move(source_lang)),
      target_lang(std::move(target_lang)),
      translator_(exchange) {}

void SRTHandler::on_created(const std::string& path, bool is_directory) {
    if (is_directory || !path.ends_with(".srt")) return;
    platform::print_line("Nouveau srt détecté: " + platform::display_path(path));
    try {
        translation::process_file(path, output_folder, url, source_lang, target_lang, translator_);
    } catch (const std::exception& e) {
        platform::print_error_line("Échec de la traduction de " + platform::display_path(path) + " : " + e.what());
    }
}

}  // namespace app
