#include "platform/service_manager.hpp"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// STATUS= ends at the line's end: no character of the text may end it, nor show as a control.
std::string one_line(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = ' ';
    return line;
}

}  // namespace

ServiceManager::ServiceManager() {
    std::uint64_t usec = 0;
    if (::sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        ping_interval_ = std::chrono::milliseconds(std::max<std::uint64_t>(1, usec / 2000));
}

void ServiceManager::send(const std::string& message) {
    std::lock_guard lock(mutex_);
    ::sd_notify(0, message.c_str());  // best effort: a manager that does not listen changes nothing here
}

void ServiceManager::ready(std::string_view status) { send("READY=1\nSTATUS=" + one_line(status)); }

void ServiceManager::status(std::string_view text) { send("STATUS=" + one_line(text)); }

void ServiceManager::ping_if_due() {
    const auto now = std::chrono::steady_clock::now();
    if (ping_interval_.count() == 0 || now < pinged_ + ping_interval_) return;
    pinged_ = now;
    send("WATCHDOG=1");
}

void ServiceManager::stopping() { send("STOPPING=1"); }

}  // namespace platform
