#include "translation/output_place.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <regex>

#include "platform/atomic_file.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "translation/job.hpp"

namespace translation {

namespace {

long long mtime_ns(const struct stat& info) {
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

[[noreturn]] void taken(const std::string& output, const std::string& why) {
    throw OutputTaken("la traduction ne peut pas être écrite à la place de " + platform::display_path(output) + " : " +
                      why + " ; l'original est gardé");
}

bool is_there(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether an output beside `identity` (an input's identity), marked as the
// translation of `mark`, came with this input from another folder: copied with
// it (`cp -a`, `rsync -X`), or moved back beside a copy. Its mark names the input
// of the same name in another folder; two inputs of one folder whose outputs
// take one name stay apart.
bool travelled_with(const std::string& mark, const std::string& identity) {
    return platform::folder_of(mark) != platform::folder_of(identity) &&
           platform::file_name(mark) == platform::file_name(identity);
}

// The state of an input without its inode, which a copy does not keep: "SIZE MTIME_NS".
std::string_view without_inode(std::string_view state) {
    const std::size_t space = state.find(' ');
    return space == std::string_view::npos ? state : state.substr(space + 1);
}

}  // namespace

std::string output_folder_for(const std::string& input_path, const JobSettings& settings) {
    return settings.beside_input ? platform::folder_of(input_path) : settings.output_folder;
}

std::string input_state(const platform::FileIdentity& read) {
    return std::to_string(read.inode) + " " + std::to_string(read.size) + " " +
           std::to_string(read.modified_seconds * 1000000000LL + read.modified_nanoseconds);
}

std::string input_identity(const std::string& input_path) {
    // The folder resolved, so that "a.srt", "./a.srt" and "../in/a.srt" are one input.
    if (char* folder = ::realpath(platform::folder_of(input_path).c_str(), nullptr); folder != nullptr) {
        std::string identity = platform::path_in(folder, platform::file_name(input_path));
        std::free(folder);
        return identity;
    }
    if (input_path.starts_with('/')) return input_path;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return input_path;
    return platform::path_in(here, input_path);
}

void WrittenOutputs::check_free(const std::string& output, const std::string& input, bool beside_input) const {
    const std::string identity = input_identity(input);
    const std::string place = input_identity(output);
    if (place == identity || same_file(output, input)) taken(output, "c'est le fichier d'origine lui-même");
    bool written_for_it = false;  // in this run
    {
        std::lock_guard lock(mutex_);
        if (const auto found = by_output_.find(place); found != by_output_.end()) {
            if (found->second != identity)
                taken(output, "elle vient d'être écrite pour " + platform::display_path(found->second) +
                                  ", dont la traduction porte le même nom ; changez --name_pattern ou renommez l'un "
                                  "des deux fichiers");
            written_for_it = true;
        }
    }
    struct stat info {};
    if (::lstat(output.c_str(), &info) != 0) return;  // free
    if (!S_ISREG(info.st_mode)) taken(output, "ce n'est pas un fichier ordinaire");
    const auto mark = platform::read_mark(output, kSourceMark);
    if (!mark && (written_for_it || !beside_input)) return;  // where marks are not kept, or in the inbox's folder
    if (!mark)
        taken(output, "ce fichier n'a pas été écrit par srt-inbox (il ne porte pas sa marque " +
                          std::string(kSourceMark) + ") ; supprimez-le ou déplacez-le pour qu'il soit remplacé");
    if (*mark == identity || same_file(*mark, input) || (beside_input && travelled_with(*mark, identity))) return;
    if (is_there(*mark))
        taken(output, "c'est la traduction de " + platform::display_path(*mark) +
                          ", toujours là, dont la traduction porte le même nom ; changez --name_pattern ou renommez "
                          "l'un des deux fichiers");
    // Beside its input, an output follows it when a folder is renamed: one whose input
    // is gone may be replaced. In an output folder, where inputs always go once
    // translated, it is the only translation of another file.
    if (!beside_input)
        taken(output, "c'est la traduction d'un autre fichier, " + platform::display_path(*mark) +
                          ", dont la traduction porte le même nom ; déplacez-la ou supprimez-la pour qu'elle soit "
                          "remplacée, ou changez --name_pattern");
}

void WrittenOutputs::record(const std::string& output, const std::string& input) {
    std::lock_guard lock(mutex_);
    by_output_[input_identity(output)] = input_identity(input);
}

namespace {

// Whether the output at `output` translates the input as it is now (`input`, at `input_path`).
bool output_up_to_date(const std::string& output, const std::string& input_path, const struct stat& input,
                       bool beside_input) {
    struct stat info {};
    if (::stat(output.c_str(), &info) != 0) return false;
    const auto state = platform::read_mark(output, kInputStateMark);
    const auto source = platform::read_mark(output, kSourceMark);
    // A state recorded for this input (or for the file it was, under another name) is compared;
    // without one, the clocks are. One that came with a copy of the input holds the
    // original's inode: its size and time are compared.
    const std::string identity = input_identity(input_path);
    if (state && source && (*source == identity || !is_there(*source)))
        return *state == input_state(platform::identity_of(input));
    if (state && source && beside_input && travelled_with(*source, identity))
        return without_inode(*state) == without_inode(input_state(platform::identity_of(input)));
    return mtime_ns(info) >= mtime_ns(input);
}

}  // namespace

bool outputs_up_to_date(const std::string& input_path, const JobSettings& settings) {
    struct stat input {};
    if (::stat(input_path.c_str(), &input) != 0) return false;
    return std::all_of(settings.target_langs.begin(), settings.target_langs.end(), [&](const std::string& target) {
        return output_up_to_date(platform::path_in(output_folder_for(input_path, settings),
                                                   naming::output_file_name(input_path, target, settings.name_pattern)),
                                 input_path, input, settings.beside_input);
    });
}

}  // namespace translation
