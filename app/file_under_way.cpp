#include "app/file_under_way.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "platform/system_error_text.hpp"
#include "utf8/utf8.hpp"

namespace app {

namespace {

bool make_folder(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

long long mtime_ns(const struct stat& info) {
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// Whether `name` is a path within the watch folder: names of folders and the
// file's, none empty, "." or "..", each of 255 bytes at most.
bool within_folder(const std::string& name) {
    if (name.empty() || name.size() > 4096) return false;
    for (const std::string_view part : utf8::split(name, '/'))
        if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
    return true;
}

// Whether the folders of `name` ("Season 1/E01.srt") lead to a folder inside
// `folder`, not through a symbolic link out of it.
bool folders_within(const std::string& folder, const std::string& name) {
    if (name.find('/') == std::string::npos) return true;
    char* top = ::realpath(folder.c_str(), nullptr);
    char* inner = ::realpath(platform::folder_of(platform::path_in(folder, name)).c_str(), nullptr);
    const bool within =
        top != nullptr && inner != nullptr && std::string_view(inner).starts_with(std::string(top) + "/");
    std::free(top);
    std::free(inner);
    return within;
}

bool same_version(const FileLeftUnderWay& file, const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_dev == file.device && info.st_ino == file.inode &&
           info.st_size == file.size && mtime_ns(info) == file.mtime_ns;
}

// A marker: "DEVICE INODE SIZE MTIME ENDS", a line break, then the file's path
// within the watch folder to the end (a name may hold line breaks): its name,
// or "Season 1/E01.srt" in a tree. Only a file of `folder`'s own is taken.
std::optional<FileLeftUnderWay> read_marker(const std::string& marker, const std::string& folder) {
    std::ifstream in(marker);
    FileLeftUnderWay left;
    if (!(in >> left.device >> left.inode >> left.size >> left.mtime_ns >> left.ends) || in.get() != '\n')
        return std::nullopt;
    std::ostringstream rest;
    rest << in.rdbuf();
    const std::string name = rest.str();
    if (!within_folder(name) || !folders_within(folder, name)) return std::nullopt;
    left.path = platform::path_in(folder, name);
    struct stat info {};
    // Replaced since, or gone: a new file, which owes the old one nothing.
    if (::lstat(left.path.c_str(), &info) != 0 || !same_version(left, info)) return std::nullopt;
    return left;
}

// "a.ass.arrêts", or "a.ass.arrêts-2"... a name that no file has.
// A name too long for that: "srt-inbox-arrêts-INODE" beside it.
std::string set_aside(const std::string& folder, const std::string& path, ino_t inode) {
    const std::string beside = path + ".arrêts";
    const std::string short_name = platform::path_in(folder, "srt-inbox-arrêts-" + std::to_string(inode));
    for (const std::string& base : {beside, short_name})
        for (int n = 1; n < 100; ++n) {
            std::string aside = base + (n == 1 ? "" : "-" + std::to_string(n));
            if (::link(path.c_str(), aside.c_str()) == 0) {
                ::unlink(path.c_str());
                return aside;
            }
            if (errno != EEXIST) break;
        }
    return "";
}

// The files set aside: for each, "DEVICE INODE SIZE MTIME LENGTH", a line break,
// then its path of LENGTH bytes (a name may hold line breaks). Those changed or
// gone since are forgotten.
std::vector<FileLeftUnderWay> read_set_aside(const std::string& list) {
    std::ifstream in(list);
    std::vector<FileLeftUnderWay> files;
    FileLeftUnderWay file;
    std::size_t length = 0;
    while (in >> file.device >> file.inode >> file.size >> file.mtime_ns >> length && in.get() == '\n' &&
           length <= 4096) {
        file.path.assign(length, '\0');
        if (!in.read(file.path.data(), static_cast<std::streamsize>(length)) || in.get() != '\n') break;
        struct stat info {};
        if (::lstat(file.path.c_str(), &info) == 0 && same_version(file, info)) files.push_back(file);
    }
    return files;
}

// What follows from having no state folder, for the warnings.
constexpr const char* kUnremembered =
    " : le fichier en cours de traduction n'est pas noté ; si un fichier arrête le programme (manque de mémoire), "
    "il sera repris en premier à chaque démarrage. Le service continue.";

// "" when the state folder can hold the markers, else what is wrong with it.
std::string state_problem(const std::string& state) {
    if (state.empty()) return "ni XDG_STATE_HOME ni HOME ne donnent de chemin absolu";
    if (!make_folder(state)) return platform::system_error_text(errno);
    if (::access(state.c_str(), W_OK | X_OK) != 0) return platform::system_error_text(errno);
    return "";
}

}  // namespace

std::string state_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/srt-inbox";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/srt-inbox";
    return "";
}

FileUnderWay::FileUnderWay(const std::string& folder, const std::string& state) : folder_(folder) {
    struct stat info {};
    if (const std::string problem = state_problem(state); !problem.empty()) {
        warning_ = "srt-inbox : dossier d'état " +
                   (state.empty() ? std::string() : platform::display_path(state) + " ") + "inutilisable (" + problem +
                   ")" + kUnremembered;
        return;
    }
    if (::stat(folder.c_str(), &info) != 0) return;
    marker_ = platform::path_in(state, "en-cours-" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino));
    left_ = read_marker(marker_, folder_);
    if (!left_) ::unlink(marker_.c_str());
    aside_ = platform::path_in(state, "de-cote-" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino));
    set_aside_ = read_set_aside(aside_);
}

bool FileUnderWay::keep_aside(const FileLeftUnderWay& file) noexcept {
    if (aside_.empty()) return false;
    try {
        set_aside_.push_back(file);
        std::ostringstream text;
        for (const FileLeftUnderWay& one : set_aside_)
            text << one.device << ' ' << one.inode << ' ' << one.size << ' ' << one.mtime_ns << ' ' << one.path.size()
                 << '\n'
                 << one.path << '\n';
        const std::string written = aside_ + ".tmp";
        std::ofstream out(written, std::ios::trunc);
        out << text.str();
        out.close();
        if (out && ::rename(written.c_str(), aside_.c_str()) == 0) return true;
        ::unlink(written.c_str());
    } catch (...) {
    }
    return false;
}

bool FileUnderWay::is_aside(const std::string& path) const {
    if (set_aside_.empty()) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    return std::any_of(set_aside_.begin(), set_aside_.end(),
                       [&](const FileLeftUnderWay& file) { return same_version(file, info); });
}

// "E01.srt", or "Season 1/E01.srt": the path of a file of the watch folder (or
// of its tree) from the folder, as the watcher made it.
std::string FileUnderWay::within(const std::string& path) const {
    const std::string top = platform::path_in(folder_, "");
    return path.starts_with(top) && path.size() > top.size() ? path.substr(top.size()) : platform::file_name(path);
}

void FileUnderWay::begin(const std::string& path) noexcept {
    struct stat info {};
    if (marker_.empty() || ::stat(path.c_str(), &info) != 0) return;
    const bool again = left_ && left_->device == info.st_dev && left_->inode == info.st_ino &&
                       left_->size == info.st_size && left_->mtime_ns == mtime_ns(info);
    try {
        std::ostringstream text;
        text << info.st_dev << ' ' << info.st_ino << ' ' << info.st_size << ' ' << mtime_ns(info) << ' '
             << (again ? left_->ends : 0) + 1 << '\n'
             << within(path);
        // Written whole under another name, then renamed: an end at any instant leaves a marker that reads.
        const std::string written = marker_ + ".tmp";
        std::ofstream out(written, std::ios::trunc);
        out << text.str();
        out.close();
        if (!out || ::rename(written.c_str(), marker_.c_str()) != 0) {
            const int error = errno;
            ::unlink(written.c_str());
            if (!write_failure_told_)
                platform::print_error_line(
                    "srt-inbox : le dossier d'état " + platform::display_path(platform::folder_of(marker_)) +
                    " ne prend plus de fichier (" + platform::system_error_text(error) + ")" + kUnremembered);
            write_failure_told_ = true;
        }
    } catch (...) {  // nothing remembered: the file is taken as any other at the next start
    }
}

void FileUnderWay::end() noexcept {
    if (!marker_.empty()) ::unlink(marker_.c_str());
}

std::string settle_file_left(FileUnderWay& under_way, bool existing, std::string& taken_last, bool library) {
    const auto& left = under_way.left();
    if (!left) return "";
    const std::string shown = platform::display_path(left->path);
    const std::string ended = "srt-inbox : le programme s'est arrêté brutalement pendant la traduction de " + shown;
    if (left->ends < FileUnderWay::kEndsBeforeSetAside) {
        if (!existing) return "";
        // A file of the top folder; in a tree, one of a subfolder keeps its place among the others.
        if (const std::string name = platform::file_name(left->path);
            platform::path_in(under_way.folder(), name) == left->path)
            taken_last = name;
        return ended + " (manque de mémoire ?) : ce fichier sera traduit après les autres.";
    }
    const std::string times = " (" + std::to_string(left->ends) + " fois de suite, manque de mémoire ?)";
    const std::string path = left->path;
    const FileLeftUnderWay file = *left;
    under_way.end();
    if (library) {
        if (under_way.keep_aside(file))
            return ended + times +
                   " : il est laissé de côté, à sa place et sous son nom, et ne sera plus repris tant qu'il ne change "
                   "pas ; un « touch » du fichier le fait traduire de nouveau.";
        return ended + times +
               " : il est laissé de côté, à sa place, jusqu'à l'arrêt du programme (le dossier d'état ne le note pas) "
               "; un « touch » du fichier le fait traduire de nouveau.";
    }
    const std::string aside = set_aside(under_way.folder(), path, left->inode);
    if (aside.empty())
        return ended + times +
               " : il est laissé de côté et ne sera pas repris au démarrage ; un « touch » du fichier "
               "le fait traduire de nouveau.";
    return ended + times + " : il est mis de côté sous le nom " + platform::display_path(aside) + " ; renommez-le en " +
           platform::file_name(path) + " pour le faire traduire de nouveau.";
}

}  // namespace app
