#include "translation/job.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/console.hpp"
#include "platform/terminal_progress.hpp"
#include "subtitles/srt_reader.hpp"
#include "subtitles/srt_writer.hpp"
#include "translation/cue_translator.hpp"

namespace translation {

namespace {

// What follows the last "/" of a path.
std::string file_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string describe_line(const subtitles::UntakenLine& line) {
    return "ligne " + std::to_string(line.number) + " « " + platform::excerpt(line.content) + " »";
}

}  // namespace

std::string output_file_name(const std::string& file_path, const std::string& target_lang) {
    std::string name = file_name(file_path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.find_first_not_of('.') < dot) name.resize(dot);
    return name + "-" + target_lang + ".srt";
}

std::string output_file_path(const std::string& output_folder, const std::string& name) {
    if (output_folder.empty()) return name;
    return output_folder.back() == '/' ? output_folder + name : output_folder + "/" + name;
}

void process_file(const std::string& file_path, const std::string& output_folder, const std::string& url,
                  const std::string& source_lang, const std::string& target_lang, CueTranslator& translator) {
    const auto start = std::chrono::steady_clock::now();
    subtitles::SrtDocument document = subtitles::read_srt(file_path);
    if (document.subtitles.empty() && document.first_untaken)
        throw std::runtime_error("aucun sous-titre reconnu dans le fichier ; première ligne non reprise : " +
                                 describe_line(*document.first_untaken));

    {
        platform::TerminalProgress progress(file_name(file_path));
        translator.translate(document.subtitles, url, source_lang, target_lang,
                             [&progress](std::size_t done, std::size_t total) { progress.update(done, total); });
    }  // the progress line is gone before anything else is printed
    const std::string output = output_file_path(output_folder, output_file_name(file_path, target_lang));
    subtitles::write_srt(document.subtitles, output);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f", elapsed.count());
    platform::print_line("Traduction de " + platform::display_path(file_path) + " en " + seconds + " seconds");

    if (document.first_untaken) {
        platform::print_error_line("Texte non repris par les sous-titres dans " + platform::display_path(file_path) +
                                   ", " + describe_line(*document.first_untaken) + " : " + platform::display_path(output) +
                                   " est écrit, mais l'original est conservé pour que rien ne se perde.");
        return;
    }
    if (::unlink(file_path.c_str()) != 0)
        throw std::runtime_error("suppression de l'original impossible : " + std::string(std::strerror(errno)));
}

void process_file(const std::string& file_path, const std::string& output_folder, const std::string& url,
                  const std::string& source_lang, const std::string& target_lang) {
    CueTranslator translator;
    process_file(file_path, output_folder, url, source_lang, target_lang, translator);
}

}  // namespace translation
