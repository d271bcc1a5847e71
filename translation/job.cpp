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
#include "translation/reading.hpp"

namespace translation {

namespace {

// What follows the last "/" of a path.
std::string file_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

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

void process_file(const std::string& file_path, const JobSettings& settings, CueTranslator& translator) {
    const auto start = std::chrono::steady_clock::now();
    DecodedInput input = decode_input(subtitles::read_subtitle_file(file_path), settings.reading.input_encoding);
    if (const std::string notice = encoding_notice(file_path, input); !notice.empty())
        platform::print_error_line(notice);
    subtitles::SrtDocument document =
        subtitles::parse_srt_text(std::move(input.text), {.lenient = settings.reading.lenient});
    check_reading(document);

    {
        platform::TerminalProgress progress(file_name(file_path));
        translator.translate(document.subtitles, settings.service,
                             [&progress](std::size_t done, std::size_t total) { progress.update(done, total); });
    }  // the progress line is gone before anything else is printed
    const std::string output =
        output_file_path(settings.output_folder, output_file_name(file_path, settings.service.target_lang));
    subtitles::write_srt(document.subtitles, output);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f", elapsed.count());
    platform::print_line("Traduction de " + file_path + " en " + seconds + " seconds");

    if (!document.whole()) {
        platform::print_error_line(untaken_notice(file_path, output, document));
        return;
    }
    if (::unlink(file_path.c_str()) != 0)
        throw std::runtime_error("suppression de l'original impossible : " + std::string(std::strerror(errno)));
}

void process_file(const std::string& file_path, const JobSettings& settings) {
    CueTranslator translator;
    process_file(file_path, settings, translator);
}

}  // namespace translation
