#include "translation/job.hpp"

#include "platform/atomic_file.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "platform/regular_file.hpp"
#include "subtitles/srt_writer.hpp"
#include "translation/reading.hpp"

namespace translation {

namespace {

void write_output(const std::vector<subtitles::Subtitle>& cues, const std::string& path) {
    platform::AtomicFile file(path);
    file.write(subtitles::format_srt(cues));
    file.commit();
}

// Removes the input, unless it must stay or is no longer the file that was read.
void settle_input(const std::string& file_path, const platform::FileIdentity& read, JobResult& result) {
    if (!result.untaken_notice.empty()) {
        result.input = InputFate::kept_untaken_text;
        return;
    }
    const platform::RemovalOutcome removal = platform::remove_if_unchanged(file_path, read);
    switch (removal.result) {
        case platform::Removal::removed:
            result.input = InputFate::removed;
            break;
        case platform::Removal::changed:
            result.input = InputFate::changed;
            break;
        case platform::Removal::failed:
            result.input = InputFate::not_removable;
            result.removal_error = removal.reason;
            break;
    }
}

}  // namespace

std::string output_file_name(const std::string& file_path, const std::string& target_lang) {
    std::string name = platform::file_name(file_path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.find_first_not_of('.') < dot) name.resize(dot);
    return name + "-" + target_lang + ".srt";
}

std::string output_file_path(const std::string& output_folder, const std::string& name) {
    if (output_folder.empty()) return name;
    return output_folder.back() == '/' ? output_folder + name : output_folder + "/" + name;
}

JobResult process_file(const std::string& file_path, const JobSettings& settings, CueTranslator& translator,
                       const CueTranslator::Progress& on_progress) {
    const auto start = std::chrono::steady_clock::now();
    JobResult result;
    result.output_path =
        output_file_path(settings.output_folder, output_file_name(file_path, settings.service.target_lang));
    platform::check_can_create(result.output_path);  // before the server's time is spent

    platform::FileContents input = platform::read_regular_file(file_path, kMaxSubtitleFileBytes);
    DecodedInput decoded = decode_input(std::move(input.bytes), settings.reading.input_encoding);
    const std::string shown = platform::display_path(file_path);
    result.encoding_notice = encoding_notice(shown, decoded);
    subtitles::SrtDocument document =
        subtitles::parse_srt_text(std::move(decoded.text), {.lenient = settings.reading.lenient});
    check_reading(document);  // before the server's time is spent

    translator.translate(document.subtitles, settings.service, on_progress);
    write_output(document.subtitles, result.output_path);
    result.elapsed = std::chrono::steady_clock::now() - start;
    if (!document.whole())
        result.untaken_notice = untaken_notice(shown, platform::display_path(result.output_path), document);
    result.first_untaken = std::move(document.first_untaken);
    settle_input(file_path, input.identity, result);
    return result;
}

JobResult process_file(const std::string& file_path, const JobSettings& settings) {
    CueTranslator translator;
    return process_file(file_path, settings, translator);
}

}  // namespace translation
