#include "app/lifecycle.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/exit_status.hpp"
#include "app/srt_handler.hpp"
#include "platform/console.hpp"
#include "platform/dir_watcher.hpp"

namespace app {

namespace {

using namespace std::chrono_literals;

// How often the idle main thread looks at what the watcher has to say.
constexpr auto kReportInterval = 250ms;

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

// Waits up to `timeout` for a stop signal; true if one came.
bool signalled_within(std::chrono::nanoseconds timeout) {
    const sigset_t set = stop_signals();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    return ::sigtimedwait(&set, nullptr, &wait) > 0;
}

// Nothing is drawn after the stop message: the progress line is silenced first.
[[noreturn]] void forced_stop(Ending ending, SRTHandler& handler) {
    handler.silence();
    platform::print_line("\nArrêt de l'application...");
    std::this_thread::sleep_for(1s);
    ::_exit(ending == Ending::stopped ? kExitOk : kExitFailure);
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
            break;
    }
    return report.detail;
}

std::string describe(const platform::WatchReport& report, const std::string& folder) {
    if (!report.ends_watching())
        return "srt-inbox : trop d'événements à la fois dans " + folder +
               " : des notifications ont été perdues, le dossier a été relu pour retrouver les fichiers arrivés.";
    return "srt-inbox : surveillance de " + folder + " arrêtée : " + end_of_watching(report) + ".";
}

// The files already in the folder at start, which only --existing takes.
std::string left_alone(std::size_t count, const std::string& folder) {
    if (count == 1)
        return "srt-inbox : 1 fichier .srt attend déjà dans " + folder +
               " et ne sera pas traduit ; l'option --existing le traduit au démarrage.";
    return "srt-inbox : " + std::to_string(count) + " fichiers .srt attendent déjà dans " + folder +
           " et ne seront pas traduits ; l'option --existing les traduit au démarrage.";
}

// Idles until a stop signal, or until the watcher can watch no more.
Ending watch_until_the_end(platform::DirWatcher& watcher, const std::string& folder) {
    for (;;) {
        if (signalled_within(kReportInterval)) return Ending::stopped;
        for (const platform::WatchReport& report : watcher.take_reports()) {
            platform::print_error_line(describe(report, folder));
            if (report.ends_watching()) return Ending::watch_lost;
        }
    }
}

}  // namespace

void block_stop_signals() {
    const sigset_t set = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Ending monitor_folder(const std::string& folder_path, const translation::JobSettings& settings,
                      const translation::ExchangeOptions& exchange, platform::ExistingFiles existing) {
    SRTHandler handler(settings, exchange);
    platform::DirWatcher watcher(folder_path, handler, existing);
    handler.count_waiting_with([&watcher] { return watcher.waiting(); });
    if (const std::size_t waiting = watcher.left_alone(); waiting > 0)
        platform::print_error_line(left_alone(waiting, folder_path));
    watcher.start();
    if (signalled_within(0ns)) forced_stop(Ending::stopped, handler);  // came during set-up

    const Ending ending = watch_until_the_end(watcher, folder_path);
    watcher.stop();
    // After a lost folder, the first stop signal still lets the file in progress finish.
    bool stop_asked = ending == Ending::stopped;
    if (stop_asked) handler.acknowledge_stop();
    while (!watcher.wait_for(0ms)) {
        if (!signalled_within(50ms)) continue;
        if (stop_asked) forced_stop(ending, handler);
        stop_asked = true;
        handler.acknowledge_stop();
    }
    watcher.join();
    return ending;
}

}  // namespace app
