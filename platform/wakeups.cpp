/*
 * Wraps Linux eventfd and signalfd as descriptors that a thread can poll, and the poll itself. A
 * thread sleeps in wait_readable, then calls clear() or take(), which do not wait, as both
 * descriptors are non-blocking.
 */
#include "platform/wakeups.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void Wakeup::signal() {
    const std::uint64_t one = 1;
    write_all(fd_.get(), std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
}

// One read takes the whole count and resets it to zero, so three signal() calls before it need a
// single clear().
void Wakeup::clear() {
    std::uint64_t count = 0;
    read_some(fd_.get(), reinterpret_cast<char*>(&count), sizeof count);  // EAGAIN: clear already
}

SignalDescriptor::SignalDescriptor(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals) sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) throw std::system_error(errno, std::generic_category(), "signalfd");
}

int SignalDescriptor::take() {
    signalfd_siginfo info{};
    const ssize_t got = read_some(fd_.get(), reinterpret_cast<char*>(&info), sizeof info);
    // With no signal waiting the read brings no full structure, hence 0.
    return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

bool wait_readable(std::initializer_list<int> fds, std::chrono::milliseconds timeout) {
    std::vector<pollfd> polled;
    for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
    // poll takes an int, where -1 waits without end; a longer timeout is capped at INT_MAX rather
    // than overflowing.
    const int timeout_ms = timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
    return ::poll(polled.data(), polled.size(), timeout_ms) != 0;
}

}  // namespace platform
