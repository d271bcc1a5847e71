#include "platform/console.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/wakeups.hpp"
#include "utf8/utf8.hpp"

namespace platform {

namespace {

// Characters beyond ASCII that a terminal may act on, or that break or reorder a line.
bool is_hidden_control(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

enum class Breaks { as_spaces, escaped, line_feed_kept };

// What the character at `pos` shows as; `length` gets its length in bytes.
std::string_view shown_at(std::string_view text, std::size_t pos, Breaks breaks, std::size_t& length,
                          char (&buffer)[8]) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    length = utf8::sequence_length(text, pos);
    if (length == 0) {  // not UTF-8
        length = 1;
        std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
        return buffer;
    }
    if (length == 1) {
        const bool line_break = byte == '\n' || byte == '\r' || byte == '\t';
        if (line_break && breaks == Breaks::as_spaces) return " ";
        if (byte == '\n' && breaks == Breaks::line_feed_kept) return "\n";
        if (byte >= 0x20 && byte != 0x7F) return text.substr(pos, 1);
        std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
        return buffer;
    }
    const char32_t c = utf8::decode_at(text, pos, length);
    if (!is_hidden_control(c)) return text.substr(pos, length);
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
    return buffer;
}

// Calls `take` with what each character of `text` shows as, until it returns false.
template <class Take>
void for_each_shown(std::string_view text, Breaks breaks, Take&& take) {
    char buffer[8];
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += length)
        if (!take(shown_at(text, pos, breaks, length, buffer))) return;
}

// Made readable each time a background writer has written something.
Wakeup& lines_out() {
    static Wakeup* const wakeup = new Wakeup;  // never destroyed, like the writers
    return *wakeup;
}

// The lines of one stream, queued for a thread that writes them. Made once and
// never destroyed: at the end, the process may leave while the thread is stuck
// in a write that nobody reads.
class LineWriter {
public:
    // `notice_fd`: where the line about lines lost goes; `stream_name`, what it
    // calls the stream, "la sortie standard"; `unread`, "elle n'était plus lue".
    LineWriter(int notice_fd, const char* stream_name, const char* unread)
        : notice_fd_(notice_fd), stream_name_(stream_name), unread_(unread) {}

    void start() {
        std::lock_guard lock(mutex_);
        if (running_) return;
        std::thread([this] { run(); }).detach();
        running_ = true;
    }

    // False when lines are written at once (no thread): the caller writes.
    bool put(int fd, std::string text, bool counted) {
        std::lock_guard lock(mutex_);
        if (!running_) return false;
        if (dropped_ > 0 && has_room(2)) queue_notice();
        if (dropped_ > 0 || !has_room(1)) {
            if (counted) ++dropped_;
            return true;
        }
        bytes_ += text.size();
        queue_.push_back({fd, std::move(text)});
        changed_.notify_all();
        return true;
    }

    bool wait_until_written(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
    }

    std::uint64_t written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    static constexpr std::size_t kMaxQueuedBytes = std::size_t{1024} * 1024;

    bool has_room(std::size_t lines) const {
        return queue_.size() + lines <= kMaxQueuedLines && bytes_ < kMaxQueuedBytes;
    }

    void queue_notice() {
        std::string notice = "srt-inbox : " + std::to_string(dropped_) +
                             (dropped_ == 1 ? " ligne n'a pas été écrite" : " lignes n'ont pas été écrites") + " sur " +
                             stream_name_ + " : " + unread_ + ".\n";
        dropped_ = 0;
        bytes_ += notice.size();
        queue_.push_back({notice_fd_, std::move(notice)});
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty() && dropped_ > 0) queue_notice();
            changed_.wait(lock, [this] { return !queue_.empty(); });
            const Pending line = std::move(queue_.front());
            queue_.pop_front();
            bytes_ -= line.text.size();
            busy_ = true;
            lock.unlock();
            write_all(line.fd, line.text);  // a line that cannot be written (nowhere left to report to) is dropped
            lock.lock();
            busy_ = false;
            written_ += line.text.size();
            changed_.notify_all();
            lines_out().signal();
        }
    }

    struct Pending {
        int fd;
        std::string text;
    };
    const int notice_fd_;
    const char* const stream_name_;
    const char* const unread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    std::size_t bytes_ = 0;    // in queue_
    std::size_t dropped_ = 0;  // lines dropped since the last notice
    std::uint64_t written_ = 0;
    bool busy_ = false;  // a write is under way
    bool running_ = false;
};

// Whether standard output and standard error lead to one file (a terminal, a
// log taking both): their lines then go through one queue, in the order written.
bool streams_shared() {
    struct stat out {
    }, err{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
           out.st_ino == err.st_ino;
}

std::atomic<bool> one_queue{false};  // decided when the writers start

LineWriter& writer(int fd) {
    static LineWriter* const out = new LineWriter(STDOUT_FILENO, "la sortie standard", "elle n'était plus lue");
    static LineWriter* const err = new LineWriter(STDERR_FILENO, "la sortie d'erreur", "elle n'était plus lue");
    static LineWriter* const both =
        new LineWriter(STDERR_FILENO, "la sortie standard et la sortie d'erreur", "elles n'étaient plus lues");
    if (one_queue.load()) return *both;
    return fd == STDOUT_FILENO ? *out : *err;
}

void write_text(int fd, const std::string& text, bool counted) {
    if (!writer(fd).put(fd, text, counted)) write_all(fd, text);  // dropped when it cannot be written
}

void write_line(int fd, std::string_view line) {
    std::string data;
    data.reserve(line.size() + 1);
    for_each_shown(line, Breaks::line_feed_kept, [&data](std::string_view piece) {
        data.append(piece);
        return true;
    });
    data.push_back('\n');
    write_text(fd, data, true);
}

}  // namespace

std::string excerpt(std::string_view text, std::size_t max_bytes) {
    std::string out;
    bool cut = false;
    for_each_shown(text, Breaks::as_spaces, [&](std::string_view piece) {
        cut = out.size() + piece.size() > max_bytes;
        if (!cut) out.append(piece);
        return !cut;
    });
    return cut ? out + "…" : out;
}

std::string display_path(std::string_view path, std::size_t max_bytes) {
    std::string shown;
    std::vector<std::size_t> ends;  // where each character's escape ends in `shown`
    for_each_shown(path, Breaks::escaped, [&](std::string_view piece) {
        shown.append(piece);
        ends.push_back(shown.size());
        return true;
    });
    if (shown.size() <= max_bytes) return shown;
    const std::string_view kGap = "…";
    std::size_t head = 0;  // about a quarter of the room for the start, the rest for the end
    for (const std::size_t end : ends)
        if (end <= max_bytes / 4) head = end;
    std::size_t tail = shown.size();
    for (auto it = ends.rbegin(); it != ends.rend() && shown.size() - *it <= max_bytes - head - kGap.size(); ++it)
        tail = *it;
    return shown.substr(0, head) + std::string(kGap) + shown.substr(tail);
}

void print_line(std::string_view line) { write_line(STDOUT_FILENO, line); }

void print_error_line(std::string_view line) { write_line(STDERR_FILENO, line); }

void write_lines_in_background() {
    lines_out();
    one_queue = streams_shared();
    writer(STDOUT_FILENO).start();
    writer(STDERR_FILENO).start();
}

bool lines_written(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!writer(fd).wait_until_written(std::max(left, std::chrono::milliseconds(0)))) return false;
    }
    return true;
}

int lines_out_descriptor() { return lines_out().fd(); }

void clear_lines_out() { lines_out().clear(); }

std::uint64_t bytes_written() {
    if (one_queue.load()) return writer(STDOUT_FILENO).written();
    return writer(STDOUT_FILENO).written() + writer(STDERR_FILENO).written();
}

void write_terminal_text(std::string_view text) { write_text(STDERR_FILENO, std::string(text), false); }

}  // namespace platform
