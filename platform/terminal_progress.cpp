#include "platform/terminal_progress.hpp"

#include <unistd.h>

#include <cstdio>

#include "platform/console.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr const char* kEraseLine = "\r\033[K";

void write_all(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

TerminalProgress::TerminalProgress(std::string label)
    : enabled_(::isatty(STDERR_FILENO) == 1), label_(display_path(label)), start_(Clock::now()) {}

TerminalProgress::~TerminalProgress() { clear(); }

std::string TerminalProgress::format_duration(std::chrono::seconds duration) {
    const long long total = duration.count();
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

void TerminalProgress::update(std::size_t done, std::size_t total, std::size_t files_waiting, std::size_t from_memory) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (silenced_) return;
    const auto now = Clock::now();
    if (drawn_ && now - last_draw_ < kRedrawEvery && done < total) return;
    last_draw_ = now;
    drawn_ = true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
    std::string line =
        kEraseLine + label_ + " : " + std::to_string(done) + "/" + std::to_string(total) + " sous-titres";
    if (from_memory > 0) line += " (dont " + std::to_string(from_memory) + " de la mémoire)";
    line += ", " + format_duration(elapsed) + " écoulé";
    if (done > from_memory && done < total) {
        const auto left =
            std::chrono::duration_cast<std::chrono::seconds>((now - start_) * (total - done) / (done - from_memory));
        line += ", reste environ " + format_duration(left);
    }
    if (files_waiting > 0)
        line += " ; " + std::to_string(files_waiting) + (files_waiting == 1 ? " fichier" : " fichiers") + " en attente";
    write_all(line);
}

void TerminalProgress::clear() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (drawn_) write_all(kEraseLine);
    drawn_ = false;
}

void TerminalProgress::print_above(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (drawn_) write_all(kEraseLine);
    drawn_ = false;
    print_error_line(line);
}

void TerminalProgress::silence() {
    std::lock_guard lock(mutex_);
    if (drawn_) write_all(kEraseLine);
    drawn_ = false;
    silenced_ = true;
}

}  // namespace platform
