// One line on a terminal, redrawn in place, that shows how a file is getting on.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

// How a file is getting on.
struct ProgressCounts {
    std::size_t done = 0;  // cues translated
    std::size_t total = 0;
    std::size_t files_waiting = 0;  // the files queued behind this one
    // Of the cues done, those that took no time (shown, and left out of the
    // estimate of the time left).
    std::size_t from_memory = 0;
};

// Draws on standard error, and only when it is a terminal: logs and pipes stay clean.
class TerminalProgress {
public:
    // The label (a file name) is shown escaped, like a path in a message.
    explicit TerminalProgress(const std::string& label);
    ~TerminalProgress();  // erases the line
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // Safe from several threads; redraws at most ten times a second, and for
    // the last cue. The line is cut to the terminal's width (wide characters
    // count two columns), so that it never wraps onto a second row.
    void update(const ProgressCounts& counts);
    // Draws the line again, fitted to the terminal's width now (after a resize).
    void redraw();
    // Erases the line, so that the next message starts on a clean one.
    void clear();
    // Writes `line` on standard error, on a line of its own above the progress,
    // which the next update draws again.
    void print_above(const std::string& line);
    // Erases the line for good: nothing is drawn any more.
    void silence();

    // "2:05", or "1:02:03" past an hour.
    static std::string format_duration(std::chrono::seconds duration);
    // The columns `text` (UTF-8, no control characters) takes on a terminal.
    static std::size_t display_width(std::string_view text);
    // The line for `columns` columns: the label first gives way ("…" at its
    // end), down to a few columns; past that, the end of the line is cut ("…").
    static std::string fit(const std::string& label, const std::string& rest, std::size_t columns);

private:
    void draw(std::chrono::steady_clock::time_point now);

    const bool enabled_;
    const std::string label_;
    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_draw_;
    bool drawn_ = false;
    bool silenced_ = false;
    std::size_t done_ = 0;  // as last drawn
    std::size_t total_ = 0;
    std::size_t files_waiting_ = 0;
    std::size_t from_memory_ = 0;
};

}  // namespace platform
