// Lines for the user on standard output and standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Writes the line and a line feed with one unbuffered write, so that it shows
// at once in a pipe or a service log and never interleaves with another line.
// Control characters other than the line feed are written escaped (\x1b), so
// that nothing in a line can steer the terminal.
// Once lines are written in the background, the line is only queued: it never
// waits for its reader.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

// The most lines a stream keeps waiting for its reader; past that, new lines
// are dropped.
constexpr std::size_t kMaxQueuedLines = 256;

// From here on, the lines of each stream are queued and written by a thread of
// its own, so that a reader that stops reading (a full pipe, a terminal on
// hold) stalls nothing but that thread; when both streams lead to one file (a
// terminal, a log that takes both), one queue and one thread take the lines of
// both, so that they keep their order. When a stream's queue is full, lines
// are dropped and counted, and once the stream takes lines again, one line
// says how many were lost. Throws std::system_error when a thread cannot start
// (lines are then still written at once).
void write_lines_in_background();

// Waits up to `timeout` for every queued line to be written; true once they
// are (at once when nothing waits, or lines are written at once).
bool lines_written(std::chrono::milliseconds timeout);

// The bytes the background writers have written so far: a stalled reader keeps it still.
std::uint64_t bytes_written();

// A descriptor to poll, readable once the background writers have written
// something since clear_lines_out(); call that before looking at
// lines_written(0ms) and bytes_written().
int lines_out_descriptor();
void clear_lines_out();

// Text for the terminal on standard error, written as it is (the progress
// line's redraws), in turn with the lines; dropped, uncounted, when the queue is full.
void write_terminal_text(std::string_view text);

// The start of `text`, for quoting in a message: at most `max_bytes` once
// escaped (cut on a character boundary, "…" added). Line breaks and tabs show
// as spaces; other control characters (C0, DEL, C1), bytes that are not UTF-8,
// and the characters that break or reorder a line (U+2028, U+2029, the
// bidirectional controls) show escaped, as \x1b or \u202e.
std::string excerpt(std::string_view text, std::size_t max_bytes = 80);

// A path for a message: escaped like an excerpt, line breaks and tabs
// included, so that a name shows as it is; past `max_bytes`, its middle gives
// way to "…" and its end, the file name, stays. The default is the longest path
// the system takes (4096 bytes), so that every real path, 255-byte names
// included, shows whole and can be found again; only longer text is cut.
std::string display_path(std::string_view path, std::size_t max_bytes = 4096);

}  // namespace platform
