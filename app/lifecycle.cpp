#include "app/lifecycle.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "app/exit_status.hpp"
#include "app/file_under_way.hpp"
#include "app/library.hpp"
#include "app/srt_handler.hpp"
#include "platform/atomic_file.hpp"
#include "platform/console.hpp"
#include "platform/dir_watcher.hpp"
#include "platform/paths.hpp"
#include "platform/service_manager.hpp"
#include "platform/system_error_text.hpp"
#include "platform/wakeups.hpp"
#include "translation/job.hpp"
#include "translation/output_place.hpp"

namespace app {

namespace {

using namespace std::chrono_literals;

// How long the lines still queued at the end may take to get out while their
// stream takes nothing: past that, they are left (nobody reads them).
constexpr auto kStalledOutput = 2s;

// The stop signals and the terminal's resize, taken by the main thread alone.
platform::SignalDescriptor& signals() {
    static platform::SignalDescriptor descriptor{SIGINT, SIGTERM, SIGHUP, SIGWINCH};
    return descriptor;
}

// Takes the signals waiting, up to the first stop signal; true if one came. A
// resized terminal has the progress line drawn again to fit.
bool stop_signal_came(SRTHandler* handler = nullptr) {
    for (;;) {
        const int signal = signals().take();
        if (signal == 0) return false;
        if (signal != SIGWINCH) return true;
        if (handler != nullptr) handler->redraw();
    }
}

// Nothing is drawn after the stop message: the progress line is silenced
// first. The message is only queued: a stream nobody reads must not hold the
// stop back.
[[noreturn]] void forced_stop(int status, SRTHandler* handler = nullptr) {
    if (handler != nullptr) handler->silence();
    platform::print_line("\nArrêt de l'application...");
    std::this_thread::sleep_for(1s);
    ::_exit(status);
}

[[noreturn]] void forced_stop(Ending ending, SRTHandler& handler) {
    forced_stop(ending == Ending::stopped ? kExitOk : kExitFailure, &handler);
}

// Why watching ended, in the user's words.
std::string end_of_watching(const platform::WatchReport& report) {
    using Kind = platform::WatchReport::Kind;
    switch (report.kind) {
        case Kind::folder_removed:
            return "le dossier a été supprimé";
        case Kind::folder_moved:
            return "le dossier a été renommé ou déplacé";
        case Kind::folder_unmounted:
            return "le système de fichiers du dossier a été démonté";
        case Kind::path_elsewhere:
            return "son chemin ne mène plus au dossier surveillé (dossier parent renommé, ou montage par-dessus)";
        case Kind::watch_dropped:
            return "le système a cessé de surveiller le dossier";
        case Kind::overflow_scanned:
        case Kind::failed:
        case Kind::watch_limit:
        case Kind::remote_files:
            break;
    }
    return report.detail;
}

// A limit with room for the folders left and more: "fs.inotify.max_user_watches=N".
std::string raised_limit(std::size_t unwatched) {
    std::size_t limit = 0;
    if (std::FILE* file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
        if (std::fscanf(file, "%zu", &limit) != 1) limit = 0;
        std::fclose(file);
    }
    return "fs.inotify.max_user_watches=" + std::to_string(std::max(limit * 2, limit + unwatched * 2 + 1024));
}

std::string folders(std::size_t count) { return std::to_string(count) + (count == 1 ? " dossier" : " dossiers"); }

std::string watch_limit(const platform::WatchReport& report, const std::string& folder, double rescan_seconds) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", rescan_seconds);
    return "srt-inbox : limite du nombre de dossiers surveillés atteinte dans " + platform::display_path(folder) +
           " : " + folders(report.watched) + (report.watched == 1 ? " surveillé, " : " surveillés, ") +
           folders(report.unwatched) + (report.unwatched == 1 ? " non surveillé" : " non surveillés") +
           (rescan_seconds > 0 ? " (parcourus toutes les " + std::string(seconds) + " s par --rescan)"
                               : " : leurs nouveaux fichiers ne seront pas vus, sauf avec --rescan") +
           ". Pour relever la limite : sudo sysctl " + raised_limit(report.unwatched) + " (pour la garder, la ligne " +
           raised_limit(report.unwatched) + " dans /etc/sysctl.d/srt-inbox.conf), puis redémarrez srt-inbox.";
}

std::string remote_files(const platform::WatchReport& report, double rescan_seconds) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", rescan_seconds);
    return "srt-inbox : " + platform::display_path(report.detail) + " est sur un système de fichiers réseau (" +
           report.file_system + ") : les fichiers qu'y écrivent d'autres machines ne sont pas signalés" +
           (rescan_seconds > 0
                ? " ; --rescan les trouve en parcourant le dossier toutes les " + std::string(seconds) + " s."
                : " ; l'option --rescan SECONDES les trouve en parcourant le dossier à cet "
                  "intervalle (par exemple --rescan 300).");
}

std::string describe(const platform::WatchReport& report, const std::string& folder, double rescan_seconds) {
    using Kind = platform::WatchReport::Kind;
    if (report.kind == Kind::watch_limit) return watch_limit(report, folder, rescan_seconds);
    if (report.kind == Kind::remote_files) return remote_files(report, rescan_seconds);
    if (!report.ends_watching())
        return "srt-inbox : trop d'événements à la fois dans " + folder +
               " : des notifications ont été perdues, le dossier a été relu pour retrouver les fichiers arrivés.";
    return "srt-inbox : surveillance de " + folder + " arrêtée : " + end_of_watching(report) + ".";
}

// ".srt", or ".srt, .vtt, .ass ou .ssa": the extensions of the formats taken.
std::string extensions(const std::vector<subtitles::Format>& formats) {
    std::vector<std::string_view> all;
    for (const subtitles::Format format : formats)
        for (const std::string_view extension : subtitles::extensions_of(format)) all.push_back(extension);
    std::string list;
    for (std::size_t i = 0; i < all.size(); ++i)
        list.append(i == 0 ? "" : i + 1 == all.size() ? " ou " : ", ").append(all[i]);
    return list;
}

// The files already in the folder at start, which only --existing or a touch takes.
std::string left_alone(std::size_t count, const std::string& folder, const std::vector<subtitles::Format>& formats) {
    if (count == 1)
        return "srt-inbox : 1 fichier " + extensions(formats) + " attend déjà dans " + folder +
               " et ne sera pas traduit, sauf après un « touch » ; l'option --existing le traduit au démarrage.";
    return "srt-inbox : " + std::to_string(count) + " fichiers " + extensions(formats) + " attendent déjà dans " +
           folder +
           " et ne seront pas traduits, sauf après un « touch » ; l'option --existing les traduit au démarrage.";
}

// Waits for a stop signal or the watcher's news; pings the service manager's watchdog meanwhile, when it asks.
void wait_for_news(platform::DirWatcher& watcher, platform::ServiceManager& manager) {
    const auto interval = manager.ping_interval();
    if (interval.count() == 0) {
        platform::wait_readable({signals().fd(), watcher.events()});
        return;
    }
    platform::wait_readable({signals().fd(), watcher.events()}, interval);
    manager.ping_if_due();
}

// Sleeps until a stop signal, or until the watcher can watch no more; prints
// the watcher's reports as they come.
Ending watch_until_the_end(platform::DirWatcher& watcher, SRTHandler& handler, platform::ServiceManager& manager,
                           const std::string& folder, double rescan_seconds) {
    for (;;) {
        for (const platform::WatchReport& report : watcher.take_reports()) {
            platform::print_error_line(describe(report, folder, rescan_seconds));
            if (report.ends_watching()) return Ending::watch_lost;
        }
        if (stop_signal_came(&handler)) return Ending::stopped;
        wait_for_news(watcher, manager);
    }
}

}  // namespace

void block_stop_signals() { signals(); }

void let_lines_out(int status) {
    std::uint64_t seen = platform::bytes_written();
    auto moved = std::chrono::steady_clock::now();
    for (;;) {
        platform::clear_lines_out();
        if (platform::lines_written(0ms)) return;
        if (stop_signal_came()) forced_stop(status);
        const auto now = std::chrono::steady_clock::now();
        if (const std::uint64_t written = platform::bytes_written(); written != seen) {
            seen = written;
            moved = now;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(moved + kStalledOutput - now);
        if (left <= 0ms) return;
        platform::wait_readable({signals().fd(), platform::lines_out_descriptor()}, left);
    }
}

Ending monitor_folder(const std::string& folder_path, const translation::JobSettings& settings,
                      const translation::ExchangeOptions& exchange, platform::ExistingFiles existing,
                      std::chrono::milliseconds settle, std::chrono::milliseconds quiet, platform::TreeOptions tree) {
    platform::write_lines_in_background();
    platform::ServiceManager manager;
    SRTHandler handler(settings, exchange);
    handler.tell_status_to(manager);
    FileUnderWay under_way(folder_path);
    if (!under_way.warning().empty()) platform::print_error_line(under_way.warning());
    std::string taken_last;
    if (const std::string line =
            settle_file_left(under_way, existing == platform::ExistingFiles::taken, taken_last, settings.beside_input);
        !line.empty())
        platform::print_error_line(line);
    handler.remember_under_way(under_way);
    if (settings.beside_input) {  // --in_place
        handler.in_library(folder_path);
        if (const std::string line = library_start_line(folder_path, settings, tree.recursive); !line.empty())
            platform::print_error_line(line);
    }
    platform::DirWatcher watcher(folder_path, handler, existing, settle, quiet, taken_last, tree);
    handler.count_waiting_with([&watcher] { return watcher.waiting(); });
    if (const std::size_t waiting = watcher.left_alone(); waiting > 0)
        platform::print_error_line(left_alone(waiting, folder_path, settings.formats));
    watcher.start();
    manager.ready(SRTHandler::kWaiting);
    if (stop_signal_came(&handler)) forced_stop(Ending::stopped, handler);  // came during set-up

    const double rescan_seconds = std::chrono::duration<double>(tree.rescan).count();
    const Ending ending = watch_until_the_end(watcher, handler, manager, folder_path, rescan_seconds);
    manager.stopping();
    watcher.stop();
    // After a lost folder, the first stop signal still lets the file in progress finish.
    bool stop_asked = ending == Ending::stopped;
    if (stop_asked) handler.acknowledge_stop();
    while (!watcher.finished()) {
        if (!stop_signal_came(&handler)) {
            wait_for_news(watcher, manager);
            continue;
        }
        if (stop_asked) forced_stop(ending, handler);
        stop_asked = true;
        handler.acknowledge_stop();
    }
    watcher.join();
    return ending;
}

// The command for files.

namespace {

// Why a named file cannot be translated, or "" when it can be tried.
std::string unusable_file(const std::string& path, const SRTHandler& handler) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return platform::system_error_text(errno);
    if (!S_ISREG(info.st_mode)) return "ce n'est pas un fichier ordinaire";
    if (!handler.wants(platform::file_name(path), false))
        return "ce n'est pas un fichier de sous-titres d'un format pris (l'option --formats les choisit)";
    return "";
}

// How often a file rewritten during its job is translated again before it fails.
constexpr int kTriesOfAChangingFile = 3;

using FileKey = std::pair<dev_t, ino_t>;

std::optional<FileKey> key_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileKey{info.st_dev, info.st_ino};
}

// The files named, one after the other: each translated once, and none written over.
class NamedFiles {
public:
    NamedFiles(const std::vector<std::string>& files, const translation::JobSettings& settings, SRTHandler& handler)
        : settings_(settings), handler_(handler) {
        for (const std::string& path : files)
            if (const auto key = key_of(path)) named_.insert(*key);
    }

    // Translates the file, or says why not; false when it failed.
    bool take(const std::string& path, const std::atomic<bool>& stop) {
        if (const std::string why = unusable_file(path, handler_); !why.empty()) return failure(path, why);
        if (named_before(path)) return true;
        if (const std::string line = named_file_left_aside(path, settings_); !line.empty()) {
            platform::print_error_line(line);
            return true;
        }
        if (const std::string why = over_a_named_file(path); !why.empty()) return failure(path, why);
        for (int tries = 1;; ++tries) {
            const SRTHandler::Outcome outcome = handler_.translate_file(path);
            if (outcome != SRTHandler::Outcome::changed) return outcome == SRTHandler::Outcome::translated;
            if (stop) return false;
            if (tries == kTriesOfAChangingFile)
                return failure(path, "il a changé pendant chacune de ses " + std::to_string(tries) +
                                         " traductions ; sa dernière version n'est pas traduite");
        }
    }

private:
    static bool failure(const std::string& path, const std::string& why) {
        platform::print_error_line("Échec de la traduction de " + platform::display_path(path) + " : " + why);
        return false;
    }

    // Whether `path` was named before: by the same path ("a.srt", "./a.srt"), or by
    // another name of that file whose outputs are these (a link into another folder,
    // with --output_folder). Another name of a file gets its own outputs: a hard
    // link "B.srt" of "A.srt" is translated into "B-es.srt" too.
    bool named_before(const std::string& path) {
        std::string outputs;
        for (const std::string& target : settings_.target_langs)
            outputs += translation::input_identity(
                           platform::path_in(translation::output_folder_for(path, settings_),
                                             naming::output_file_name(path, target, settings_.name_pattern))) +
                       '\n';
        const bool by_path = !tried_paths_.insert(translation::input_identity(path)).second;
        const bool by_outputs = !tried_.insert({*key_of(path), outputs}).second;
        return by_path || by_outputs;
    }

    // Why an output of `path` would take the place of a file named too, one
    // that srt-inbox did not write; "" when none would.
    std::string over_a_named_file(const std::string& path) const {
        for (const std::string& target : settings_.target_langs) {
            const std::string output =
                platform::path_in(translation::output_folder_for(path, settings_),
                                  naming::output_file_name(path, target, settings_.name_pattern));
            const auto key = key_of(output);
            if (key && named_.contains(*key) && !platform::read_mark(output, translation::kSourceMark))
                return "sa traduction serait écrite à la place de " + platform::display_path(output) +
                       ", nommé lui aussi, qui n'a pas été écrit par srt-inbox ; l'original est gardé";
        }
        return "";
    }

    const translation::JobSettings& settings_;
    SRTHandler& handler_;
    std::set<FileKey> named_;                          // every file named that is there
    std::set<std::pair<FileKey, std::string>> tried_;  // each file tried, with its outputs
    std::set<std::string> tried_paths_;
};

}  // namespace

FilesEnding translate_files(const std::vector<std::string>& files, const translation::JobSettings& settings,
                            const translation::ExchangeOptions& exchange) {
    platform::write_lines_in_background();
    SRTHandler handler(settings, exchange);
    NamedFiles named(files, settings, handler);
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> skipped{false};  // files left untried by a stop
    std::atomic<bool> done{false};
    platform::Wakeup finished;
    std::jthread worker([&] {
        for (const std::string& path : files) {
            if (stop) {
                skipped = true;
                break;
            }
            if (!named.take(path, stop)) failed = true;
        }
        done = true;
        finished.signal();
    });
    if (stop_signal_came(&handler)) stop = true;  // came during set-up
    while (!done) {
        platform::wait_readable({signals().fd(), finished.fd()});
        if (!stop_signal_came(&handler)) continue;
        if (stop) forced_stop(kExitFailure, &handler);
        stop = true;
        handler.acknowledge_stop();
    }
    worker.join();
    if (skipped) return FilesEnding::stopped;
    return failed ? FilesEnding::failed : FilesEnding::translated;
}

}  // namespace app
