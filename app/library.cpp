/*
 * Sorts the files of a library into those to translate and those to leave alone, and words the
 * French lines that explain the choice. The mark and the name are judged first; only a file that
 * passes as an input then has its outputs checked. The explanation for a named file makes the same
 * tests in the same order, so its reason agrees with the verdict. The start line walks the folder,
 * judges the regular files of the taken formats and counts two of the verdicts.
 */
#include "app/library.hpp"

#include <algorithm>
#include <filesystem>

#include "naming/release_name.hpp"
#include "platform/atomic_file.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "translation/output_place.hpp"

namespace app {

namespace {

// The name without its extension: "Zorro.fr" for "Zorro.fr.srt".
std::string stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".srt", stays whole instead of becoming empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool format_taken(const std::string& name, const translation::JobSettings& settings) {
    const auto format = subtitles::format_of(name);
    return format && std::find(settings.formats.begin(), settings.formats.end(), *format) != settings.formats.end();
}

std::string files(std::size_t count) { return std::to_string(count) + (count == 1 ? " fichier" : " fichiers"); }

}  // namespace

LibraryFile judge_library_name(const std::string& path, const translation::JobSettings& settings) {
    const std::string name = platform::file_name(path);
    // This test comes before the language one: an output in French would otherwise count as a file
    // in another language when the source is "en". The mark still identifies an output whose name
    // no longer fits the current pattern or targets.
    if (platform::read_mark(path, translation::kSourceMark) ||
        naming::is_output_name(name, settings.target_langs, settings.name_pattern))
        return LibraryFile::own_output;
    // A language the server is to detect: every file is in it.
    if (settings.service.source_lang != "auto" &&
        !naming::foreign_language(stem(name), settings.service.source_lang).empty())
        return LibraryFile::other_language;
    return LibraryFile::input;
}

LibraryFile judge_library_file(const std::string& path, const translation::JobSettings& settings) {
    const LibraryFile kind = judge_library_name(path, settings);
    // Only an input is compared with its outputs, so a translation or a file in another language
    // keeps its own verdict.
    if (kind == LibraryFile::input && translation::outputs_up_to_date(path, settings)) return LibraryFile::up_to_date;
    return kind;
}

std::string named_file_left_aside(const std::string& path, const translation::JobSettings& settings) {
    const std::string left = "srt-inbox : " + platform::display_path(path) + " est laissé de côté : ";
    if (platform::read_mark(path, translation::kSourceMark))
        return left + "c'est une traduction écrite par srt-inbox (elle porte sa marque " + translation::kSourceMark +
               ").";
    const std::string name = platform::file_name(path);
    if (naming::is_output_name(name, settings.target_langs, settings.name_pattern))
        return left + "son nom est celui d'une traduction (--name_pattern " + settings.name_pattern.text +
               ", --target_lang), pas d'un original à traduire.";
    // Outputs have already returned above, so the verdict here is either other_language or input.
    if (judge_library_name(path, settings) == LibraryFile::other_language)
        return left + "son nom porte une autre langue (« " +
               naming::foreign_language(stem(name), settings.service.source_lang) + " ») que --source_lang " +
               settings.service.source_lang + ".";
    return "";
}

namespace {

// Calls `visit` on each entry of `folder` (and of its subfolders when `recursive`). A folder that cannot be
// read, or goes while it is walked, is passed over: the watcher says what it must.
template <typename Visit>
void for_each_entry(const std::string& folder, bool recursive, const Visit& visit) {
    // Passing an error_code makes the iterators record a failure here instead of throwing, and
    // each loop tests it before using the entry.
    std::error_code error;
    if (recursive) {
        // An unreadable subfolder is skipped without setting the error, so the walk goes on to its
        // neighbours. Links to folders are not entered, as following them is a separate option.
        const auto options = std::filesystem::directory_options::skip_permission_denied;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, options, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            visit(*it);
    } else {
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            visit(*it);
    }
}

}  // namespace

std::string library_start_line(const std::string& folder, const translation::JobSettings& settings, bool recursive) {
    std::size_t other = 0;
    std::size_t done = 0;
    std::string example;
    const auto count = [&](const std::filesystem::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        std::error_code error;
        // The name is tested first, which spares other files the status queries and the judgement.
        // is_regular_file follows links, so a link to a subtitle file passes it and needs the
        // is_symlink test to be left out.
        if (!format_taken(name, settings) || !entry.is_regular_file(error) || entry.is_symlink(error)) return;
        const LibraryFile kind = judge_library_file(entry.path().string(), settings);
        // The counter rises only for this verdict, and its value before the increment is 0 just
        // once: the first such file met gives the example.
        if (kind == LibraryFile::other_language && other++ == 0) example = name;
        if (kind == LibraryFile::up_to_date) ++done;
    };
    for_each_entry(folder, recursive, count);
    std::string line;
    if (other > 0)
        line = files(other) + " dans une autre langue que « " + settings.service.source_lang + " » (comme " +
               platform::display_path(example) + ") " + (other == 1 ? "est laissé" : "sont laissés") + " de côté";
    // With both counts the halves are joined by ", et "; with this one alone, the line starts
    // directly at the number of files already translated.
    if (done > 0)
        line += (line.empty() ? "" : ", et ") + files(done) + (done == 1 ? " déjà traduit" : " déjà traduits") +
                (done == 1 ? " n'est pas repris" : " ne sont pas repris");
    return line.empty() ? "" : "srt-inbox : dans " + platform::display_path(folder) + ", " + line + ".";
}

}  // namespace app
