/*
 * Keeps one line at the bottom of the terminal, on standard error, rewritten in place with the
 * counts, the time elapsed and an estimate of the time left. update() stores the counts and draws
 * at a limited rate; redraw() draws the stored ones again with a fresh time. The mutex covers the
 * counts and the drawn and silenced flags, so that drawing, erasing and printing above the line do
 * not interleave. Widths are measured in terminal columns, not bytes, so that the line can be cut
 * before it wraps.
 */
#include "platform/terminal_progress.hpp"

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <cstdio>

#include "platform/console.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// Back to the first column, then erase to the end of the line.
constexpr const char* kEraseLine = "\r\033[K";
constexpr std::string_view kCut = "…";
// The label keeps at least this many columns; past that, the end of the line gives way.
constexpr std::size_t kShortestLabel = 8;

// The terminal's columns, or 0 when it does not say.
std::size_t terminal_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// A UTF-8 character classification for wcwidth, whatever the program's locale.
locale_t utf8_locale() {
    // Made once, at the first call, and kept for the whole run; null when the system lacks this
    // locale.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Calls `take(bytes, columns)` for each character of `text`, until it returns false.
template <class Take>
void for_each_character(std::string_view text, Take&& take) {
    const locale_t utf8 = utf8_locale();
    // uselocale changes the calling thread only; the previous locale is put back after the loop.
    const locale_t before = utf8 != nullptr ? ::uselocale(utf8) : nullptr;
    std::mbstate_t state{};
    for (std::size_t pos = 0; pos < text.size();) {
        wchar_t c = 0;
        std::size_t length = std::mbrtowc(&c, text.data() + pos, text.size() - pos, &state);
        int columns = 1;
        // An invalid or incomplete sequence, or a NUL, counts as one byte and one column, and
        // decoding starts afresh at the next byte, so the loop moves forward.
        if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) || length == 0) {
            length = 1;
            state = {};
        } else {
            // Without the locale, every character beyond ASCII counts two: never too wide.
            columns = utf8 != nullptr ? ::wcwidth(c) : (c < 0x80 ? 1 : 2);
        }
        // wcwidth gives -1 for a control character, counted here as one column; a combining mark
        // keeps its 0.
        if (!take(text.substr(pos, length), static_cast<std::size_t>(columns < 0 ? 1 : columns))) break;
        pos += length;
    }
    if (before != nullptr) ::uselocale(before);
}

// The start of `text` that fits in `columns`, "…" included when cut.
std::string cut_to(std::string_view text, std::size_t columns) {
    if (TerminalProgress::display_width(text) <= columns) return std::string(text);
    std::string out;
    std::size_t used = 0;
    for_each_character(text, [&](std::string_view character, std::size_t width) {
        // For "abcdef" in 4 columns, "d" would need 3 + 1 + 1 = 5, so the result is "abc…".
        if (used + width + 1 > columns) return false;  // one column for "…"
        out.append(character);
        used += width;
        return true;
    });
    return columns > 0 ? out + std::string(kCut) : out;
}

}  // namespace

TerminalProgress::TerminalProgress(const std::string& label)
    : enabled_(::isatty(STDERR_FILENO) == 1), label_(display_path(label)), start_(Clock::now()) {}

TerminalProgress::~TerminalProgress() { clear(); }

std::string TerminalProgress::format_duration(std::chrono::seconds duration) {
    const long long total = duration.count();
    char text[32];
    // 3661 seconds give "1:01:01", and 75 give "1:15".
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

std::size_t TerminalProgress::display_width(std::string_view text) {
    std::size_t columns = 0;
    for_each_character(text, [&columns](std::string_view, std::size_t width) {
        columns += width;
        return true;
    });
    return columns;
}

std::string TerminalProgress::fit(const std::string& label, const std::string& rest, std::size_t columns) {
    const std::size_t rest_width = display_width(rest);
    if (display_width(label) + rest_width <= columns) return label + rest;
    // With 40 columns and a `rest` of 30, a label of 15 is cut to 10. With 35 columns, fewer than
    // 30 + 8, the label is cut to 8 and then the whole line to 35. The test also keeps the
    // subtraction from going below zero.
    if (columns >= rest_width + kShortestLabel) return cut_to(label, columns - rest_width) + rest;
    return cut_to(cut_to(label, kShortestLabel) + rest, columns);
}

void TerminalProgress::update(const ProgressCounts& counts) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (silenced_) return;
    const auto now = Clock::now();
    // A call that comes too soon is dropped with its counts, except the final one, which is drawn
    // whatever the delay.
    if (drawn_ && now - last_draw_ < kRedrawEvery && counts.done < counts.total) return;
    done_ = counts.done;
    total_ = counts.total;
    files_waiting_ = counts.files_waiting;
    from_memory_ = counts.from_memory;
    draw(now);
}

// Lets the elapsed time advance between two updates; does nothing until a line is shown.
void TerminalProgress::redraw() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (silenced_ || !drawn_) return;
    draw(Clock::now());
}

// The caller holds mutex_.
void TerminalProgress::draw(Clock::time_point now) {
    last_draw_ = now;
    drawn_ = true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
    std::string rest = " : " + std::to_string(done_) + "/" + std::to_string(total_) + " sous-titres";
    if (from_memory_ > 0) rest += " (dont " + std::to_string(from_memory_) + " de la mémoire)";
    rest += ", " + format_duration(elapsed) + " écoulé";
    // Subtitles from memory are left out of the pace, and the first test avoids dividing by zero.
    // After 60 s with 40 of 100 done, 10 of them from memory, 60 * 60 / 30 leaves 120 s, shown as
    // "2:00".
    if (done_ > from_memory_ && done_ < total_) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>((now - start_) * (total_ - done_) /
                                                                           (done_ - from_memory_));
        rest += ", reste environ " + format_duration(left);
    }
    if (files_waiting_ > 0)
        rest +=
            " ; " + std::to_string(files_waiting_) + (files_waiting_ == 1 ? " fichier" : " fichiers") + " en attente";
    // One column is left free: a character in the last one leaves some terminals about to wrap.
    const std::size_t columns = terminal_columns();
    // When the width is unknown (0) or a single column, the line is written uncut.
    write_terminal_text(kEraseLine + (columns > 1 ? fit(label_, rest, columns - 1) : label_ + rest));
}

void TerminalProgress::clear() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (drawn_) write_terminal_text(kEraseLine);
    // The next update() then draws at once, without waiting for the redraw delay.
    drawn_ = false;
}

void TerminalProgress::print_above(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (drawn_) write_terminal_text(kEraseLine);
    drawn_ = false;
    // Printed under the lock, so that no redraw lands between the erasing and this line. It is
    // printed even without a terminal or after silence().
    print_error_line(line);
}

void TerminalProgress::silence() {
    std::lock_guard lock(mutex_);
    if (drawn_) write_terminal_text(kEraseLine);
    drawn_ = false;
    // Nothing here sets it back, so later calls to update() and redraw() draw nothing.
    silenced_ = true;
}

}  // namespace platform
