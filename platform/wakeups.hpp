// Descriptors a thread waits on with poll, so that it sleeps until something happens.
#pragma once

#include <chrono>
#include <initializer_list>

#include "platform/file_descriptor.hpp"

namespace platform {

// A descriptor that other threads make readable (an eventfd): the waiting
// thread clears it, then looks at what changed.
class Wakeup {
public:
    // Throws std::system_error when the descriptor cannot be made.
    Wakeup();
    // Makes the descriptor readable; safe from any thread.
    void signal();
    // Makes it unreadable until the next signal().
    void clear();
    int fd() const { return fd_.get(); }

private:
    FileDescriptor fd_;
};

// The given signals, blocked in the calling thread and taken through a
// descriptor (a signalfd) instead of a handler. They must be blocked in every
// thread of the process (block them before starting any), or another thread may
// take them.
class SignalDescriptor {
public:
    // Throws std::system_error when the descriptor cannot be made.
    explicit SignalDescriptor(std::initializer_list<int> signals);
    // The next signal waiting, or 0 when none does. One at a time: two
    // different signals waiting together are taken in two calls.
    int take();
    int fd() const { return fd_.get(); }

private:
    FileDescriptor fd_;
};

// Waits until one of `fds` is readable, or at most `timeout` when it is not
// negative; false when the time ran out. An interrupted wait returns true: the
// caller looks at what changed either way.
bool wait_readable(std::initializer_list<int> fds, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

}  // namespace platform
