// What the service manager is told of the program, through libsystemd's
// sd_notify: nothing at all unless it asked (NOTIFY_SOCKET set).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class ServiceManager {
public:
    // Reads whether the manager expects watchdog pings (WatchdogSec=, through WATCHDOG_USEC).
    ServiceManager();

    // How often to ping the watchdog: half of its limit; zero when there is none.
    std::chrono::milliseconds ping_interval() const { return ping_interval_; }

    // Watching has begun (READY=1), with the status line `status`.
    void ready(std::string_view status);
    // The status line (STATUS=): its line breaks and control characters become spaces.
    void status(std::string_view text);
    // A watchdog ping, if one is due (ping_interval() since the last one).
    void ping_if_due();
    void stopping();

private:
    void send(const std::string& message);

    std::chrono::milliseconds ping_interval_{0};
    std::chrono::steady_clock::time_point pinged_{};
    std::mutex mutex_;  // the status comes from the delivery thread too
};

}  // namespace platform
