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

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

// Waits up to `timeout` for an interrupt; true if one came.
bool interrupted_within(std::chrono::nanoseconds timeout) {
    const sigset_t set = interrupt_set();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    return ::sigtimedwait(&set, nullptr, &wait) == SIGINT;
}

[[noreturn]] void forced_stop() {
    platform::print_line("\nArrêt de l'application...");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::_exit(kExitOk);
}

}  // namespace

void block_interrupt() {
    const sigset_t set = interrupt_set();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void monitor_folder(const std::string& folder_path, const translation::JobSettings& settings,
                    const translation::ExchangeOptions& exchange) {
    SRTHandler handler(settings, exchange);
    platform::DirWatcher watcher(folder_path, handler);
    watcher.start();
    if (interrupted_within(std::chrono::nanoseconds(0))) forced_stop();  // came during set-up

    while (!interrupted_within(std::chrono::seconds(1))) {
    }

    watcher.stop();
    while (!watcher.wait_for(std::chrono::milliseconds(0)))
        if (interrupted_within(std::chrono::milliseconds(50))) forced_stop();
    watcher.join();
}

}  // namespace app
