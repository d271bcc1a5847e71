#include "app/library.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/atomic_file.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "translation/output_place.hpp"
#include "translation/release_name.hpp"

namespace app {

namespace {

// The name without its extension: "Zorro.fr" for "Zorro.fr.srt".
std::string stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool format_taken(const std::string& name, const translation::JobSettings& settings) {
    const auto format = subtitles::format_of(name);
    return format && std::find(settings.formats.begin(), settings.formats.end(), *format) != settings.formats.end();
}

std::string files(std::size_t count) { return std::to_string(count) + (count == 1 ? " fichier" : " fichiers"); }

}  // namespace

LibraryFile judge_library_file(const std::string& path, const translation::JobSettings& settings) {
    const std::string name = platform::file_name(path);
    if (platform::read_mark(path, translation::kSourceMark) ||
        translation::is_output_name(name, settings.target_langs, settings.name_pattern))
        return LibraryFile::own_output;
    if (!translation::foreign_language(stem(name), settings.service.source_lang).empty())
        return LibraryFile::other_language;
    if (translation::outputs_up_to_date(path, settings)) return LibraryFile::up_to_date;
    return LibraryFile::input;
}

std::string library_start_line(const std::string& folder, const translation::JobSettings& settings) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return "";
    std::size_t other = 0;
    std::size_t done = 0;
    std::string example;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        const std::string path = platform::path_in(folder, name);
        struct stat info {};
        if (!format_taken(name, settings) || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const LibraryFile kind = judge_library_file(path, settings);
        if (kind == LibraryFile::other_language && other++ == 0) example = name;
        if (kind == LibraryFile::up_to_date) ++done;
    }
    std::string line;
    if (other > 0)
        line = files(other) + " dans une autre langue que « " + settings.service.source_lang + " » (comme " +
               platform::display_path(example) + ") " + (other == 1 ? "est laissé" : "sont laissés") + " de côté";
    if (done > 0)
        line += (line.empty() ? "" : ", et ") + files(done) + (done == 1 ? " déjà traduit" : " déjà traduits") +
                (done == 1 ? " n'est pas repris" : " ne sont pas repris");
    return line.empty() ? "" : "srt-inbox : dans " + platform::display_path(folder) + ", " + line + ".";
}

}  // namespace app
