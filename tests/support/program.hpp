// Runs the real srt-inbox binary and watches what it prints.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

using std::chrono::milliseconds;

// How long the program under test leaves alone a file that nobody writes
// before taking it, instead of its own 2 seconds: short, so that the tests
// that wait for it run fast, and long enough for a loaded machine.
constexpr milliseconds kQuietTime{300};

struct Launch {
    std::string binary = SRT_INBOX_BINARY;
    bool stderr_on_terminal = false;      // a pseudo-terminal instead of a pipe
    unsigned short terminal_columns = 0;  // its width, when not 0
    bool stdout_closed = false;           // started with no standard output at all
    // Standard output and error are small pipes (4 KiB) that nobody reads until read_streams().
    bool streams_unread = false;
    // Limits that make the start of any thread fail (a huge default stack in a small address space).
    bool threads_cannot_start = false;
    // "NAME=value" entries added to the test's own environment (replacing the same NAME there).
    std::vector<std::string> environment = {};
    // Given as SRT_INBOX_TEST_QUIET_MS; nothing: the program's own quiet time.
    std::optional<milliseconds> quiet_time = kQuietTime;
};

class Program {
public:
    // Starts the binary with these arguments (not counting the program name).
    explicit Program(const std::vector<std::string>& args, const Launch& launch = {});
    // Kills the process if it still runs.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits until the process watches a folder (an inotify watch is there and the
    // main thread idles); false if it ends or time runs out.
    bool wait_until_watching(milliseconds timeout = milliseconds(10000));
    // Waits until the process has read every notice of the watched folder
    // queued so far, and all its threads sleep: what happened in the folder
    // until now has been seen. False if it ends or time runs out.
    bool wait_notices_read(milliseconds timeout = milliseconds(10000));
    // Waits until standard output (or error) holds `count` lines containing `needle`.
    bool wait_for_stdout(const std::string& needle, milliseconds timeout, int count = 1);
    bool wait_for_stderr(const std::string& needle, milliseconds timeout, int count = 1);

    std::string out() const;
    std::string err() const;
    std::vector<std::string> out_lines() const;

    void interrupt() { send(SIGINT); }
    // Sends `signal` to the process, unless it has ended.
    void send(int signal);
    // Waits until the process has taken the `signal` sent to it (it no longer
    // waits for it): a second one sent then is not merged with it. False if
    // time runs out.
    bool wait_signal_taken(int signal, milliseconds timeout);
    // The reader of standard output goes away: the pipe's reading end is closed.
    void close_stdout();
    // Started with streams_unread: from now on, standard output and error are read.
    void read_streams();
    // Started with stderr_on_terminal: the terminal is resized, and the process told (SIGWINCH).
    void resize_terminal(unsigned short columns);
    // The exit status, or nothing if it does not end in time (or ends by a signal: -signal).
    std::optional<int> wait_exit(milliseconds timeout);

    // After the process has ended: waits until all it printed has been read.
    void drain();

    pid_t pid() const { return pid_; }

private:
    bool wait_for(std::string Program::*stream, const std::string& needle, milliseconds timeout, int count);
    void collect(int fd, std::string Program::*stream, int stop_fd);

    pid_t pid_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    int stop_out_[2] = {-1, -1};  // a byte written here ends the reading of standard output
    int unread_[2] = {-1, -1};    // standard output and error, while nobody reads them
    int terminal_ = -1;           // the pseudo-terminal's side of the test, when there is one
    std::thread out_reader_;
    std::thread err_reader_;
};

// A figure of /proc/PID/status in KiB ("VmRSS", or "VmHWM" for the peak so far), or -1.
long status_kib(pid_t pid, const std::string& field);

// Runs the binary to its end (bounded by `timeout`) and returns {status, stdout, stderr}.
struct Finished {
    std::optional<int> status;
    std::string out;
    std::string err;
};
Finished run_to_end(const std::vector<std::string>& args, milliseconds timeout = milliseconds(5000),
                    const Launch& launch = {});

// The number of a process that has just ended (and was reaped): no process has it.
pid_t ended_process_id();

}  // namespace test_support
