/*
 * Runs a binary in a child process and lets a test follow what it does. The constructor prepares
 * the streams, arguments and environment, then forks; two reader threads append the child's output
 * to out_ and err_ under mutex_ and wake those who wait on changed_. Other waits poll /proc to
 * learn whether the child is watching, idle or has taken a signal. wait_exit reaps the child and
 * sets status_, after which pid_ is no longer signalled. The output is complete only once the
 * child has ended and drain has joined the readers, the order run_to_end follows.
 */
#include "tests/support/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "tests/support/files.hpp"

namespace test_support {

namespace {

// The test's environment with the launch's entries added or put in place of
// those of the same name; the quiet time is the launch's, never the test's own.
std::vector<std::string> environment_of(const Launch& launch) {
    std::vector<std::string> added = launch.environment;
    const std::string quiet = "SRT_INBOX_TEST_QUIET_MS=";
    // An entry for the quiet time written out in the launch's own environment wins over
    // quiet_time.
    if (launch.quiet_time &&
        std::none_of(added.begin(), added.end(), [&](const std::string& entry) { return entry.starts_with(quiet); }))
        added.push_back(quiet + std::to_string(launch.quiet_time->count()));
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // The name keeps its '=', so that an added PATH=... replaces PATH=... but not a longer
        // name that starts with the same letters.
        const std::string_view name = text.substr(0, text.find('=') + 1);
        if (name != quiet &&
            std::none_of(added.begin(), added.end(), [&](const std::string& entry) { return entry.starts_with(name); }))
            entries.emplace_back(text);
    }
    entries.insert(entries.end(), added.begin(), added.end());
    return entries;
}

// In the child: the streams, a clean signal state and the limits asked for, then the binary.
[[noreturn]] void start_child(const std::vector<char*>& argv, char* const* envp, const Launch& launch, int out,
                              int err) {
    // dup2 gives copies without the close-on-exec flag, so the standard streams pass to the binary
    // while the pipe ends they came from close by themselves at exec.
    if (launch.stdout_closed)
        ::close(STDOUT_FILENO);
    else
        ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // A blocked mask and ignored signals both survive exec: without this reset, a test runner that
    // ignores SIGINT would start a binary that ignores it too.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
    // A new thread's stack takes its default size from the stack limit, here 1 GiB, which cannot
    // fit in an address space of 512 MiB: the main thread runs, but creating another fails.
    if (launch.threads_cannot_start) {
        const rlimit stack{1UL << 30, 1UL << 30};
        const rlimit address_space{512UL << 20, 512UL << 20};
        ::setrlimit(RLIMIT_STACK, &stack);
        ::setrlimit(RLIMIT_AS, &address_space);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that crashed
    ::execvpe(argv[0], argv.data(), envp);
    ::_exit(127);
}

}  // namespace

Program::Program(const std::vector<std::string>& args, const Launch& launch) {
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the write ends out of other children started meanwhile; one that held a
    // copy would delay the end of file the reader waits for.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (launch.stderr_on_terminal) {
        winsize size{};  // no size unless asked: the terminal does not say its width
        size.ws_row = launch.terminal_columns > 0 ? 24 : 0;
        size.ws_col = launch.terminal_columns;
        // The controlling side lands in slot 0 and the program's side in slot 1, as the read and
        // write ends of a pipe do, so the code below treats both alike.
        if (::openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
        terminal_ = err_pipe[0];
        ::fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    // Shrunk to one page, so that a program whose output nobody reads blocks after about 4096
    // bytes.
    if (launch.streams_unread)
        for (const int fd : {out_pipe[1], err_pipe[1]}) ::fcntl(fd, F_SETPIPE_SZ, 4096);
    // argv points into these strings, so the vector must be complete before the pointers are
    // taken, and must live until the child has called exec. The same goes for environment and envp
    // below.
    std::vector<std::string> storage{launch.binary};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment = environment_of(launch);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // A byte written here by close_stdout wakes the reader of standard output out of its poll.
    if (::pipe2(stop_out_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    // The arrays were built before the fork because the child of a process with several threads
    // should not allocate memory: another thread may have held the allocator's lock.
    if (pid_ == 0) start_child(argv, envp.data(), launch, out_pipe[1], err_pipe[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent has just closed its write ends; had it kept one, the readers would never see the
    // end of file. The read ends wait in unread_ until read_streams takes them.
    unread_[0] = out_pipe[0];
    unread_[1] = err_pipe[0];
    if (!launch.streams_unread) read_streams();
}

void Program::resize_terminal(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (terminal_ < 0 || ::ioctl(terminal_, TIOCSWINSZ, &size) != 0) throw std::runtime_error("cannot resize");
    // Sent by hand: the terminal is not the child's controlling terminal, so the kernel would not
    // signal the change of size to it.
    send(SIGWINCH);
}

void Program::read_streams() {
    // Already handed to the readers: a second call does nothing.
    if (unread_[0] < 0) return;
    // The descriptor is captured by value, since unread_ is reset just below. From here on it
    // belongs to the thread, and collect closes it.
    out_reader_ = std::thread([this, fd = unread_[0]] { collect(fd, &Program::out_, stop_out_[0]); });
    err_reader_ = std::thread([this, fd = unread_[1]] { collect(fd, &Program::err_, -1); });
    unread_[0] = unread_[1] = -1;
}

Program::~Program() {
    // The child must be dead before drain, which would otherwise wait for streams that a running
    // program keeps open.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        int ignored = 0;
        ::waitpid(pid_, &ignored, 0);
    }
    for (const int fd : unread_)
        if (fd >= 0) ::close(fd);
    drain();
}

// Blocks until both streams have ended, so call it after the program has exited. The stop pipe is
// closed only after the joins, as the reader polls it until then. A second call finds nothing left
// to do.
void Program::drain() {
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
    for (int& fd : stop_out_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// Once the reader has left, the read end is closed, and the program's next write to standard
// output meets a broken pipe. It must come before drain, which closes the stop pipe.
void Program::close_stdout() {
    const char byte = 0;
    if (::write(stop_out_[1], &byte, 1) != 1) throw std::runtime_error("cannot stop reading standard output");
    if (out_reader_.joinable()) out_reader_.join();
}

void Program::collect(int fd, std::string Program::*stream, int stop_fd) {
    char buffer[4096];
    for (;;) {
        // poll skips a negative descriptor and leaves its revents at 0, so the -1 given for
        // standard error means that it cannot be stopped.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Looked at before reading: output still waiting in the pipe is left there when a stop is
        // asked.
        if (fds[1].revents != 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;  // a pseudo-terminal says EIO once the other side is closed
        {
            std::lock_guard lock(mutex_);
            (this->*stream).append(buffer, static_cast<std::size_t>(n));
        }
        changed_.notify_all();
    }
    ::close(fd);
}

namespace {

// Whether the process's main thread sleeps in poll(2): once the folder is watched, that is
// where it idles. Before, it may poll only inside the start-time request to the server,
// when no inotify watch exists yet. Unknown (nullopt) where the system does not tell.
std::optional<bool> main_thread_polls(pid_t pid) {
    // The file starts with the number of the system call the thread sleeps in, or with the word
    // "running", which matches neither number and so gives false.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
    std::string number;
    if (!(in >> number)) return std::nullopt;
    return number == std::to_string(SYS_poll) || number == std::to_string(SYS_ppoll);
}

// The number of the process's inotify descriptor that has a watch; -1 if none
// has one yet, or nothing if the process is gone.
std::optional<int> watching_descriptor(pid_t pid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", error)) {
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        // Each file there is named after its descriptor: a watch found in fdinfo/5 gives 5.
        if (text.str().find("inotify wd:") != std::string::npos) return std::stoi(entry.path().filename().string());
    }
    if (error) return std::nullopt;
    return -1;
}

// Whether no thread of the process is running or about to run.
bool all_threads_asleep(pid_t pid) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The line reads like "123 (name) S ...", and the name may itself hold spaces and
        // parentheses, so the state letter is looked for after the last ") ".
        const auto after_name = line.rfind(") ");
        // A thread that ended between the listing and the read has no line; it counts as not
        // asleep, and the caller simply looks again.
        if (after_name == std::string::npos || line.compare(after_name + 2, 1, "R") == 0) return false;
    }
    return !error;
}

}  // namespace

bool Program::wait_until_watching(milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<int> watching = watching_descriptor(pid_);
        if (!watching) return false;  // the process is gone
        if (*watching >= 0) {
            // Set-up is over once the main thread is back to its idling: a stop signal before
            // that is one during set-up, which forces the stop.
            if (const auto polls = main_thread_polls(pid_)) {
                if (*polls) return true;
            } else {
                std::error_code error;
                const auto tasks =
                    std::distance(std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error),
                                  std::filesystem::directory_iterator());
                // Without the system call to go by, three threads are taken as the sign that
                // set-up is nearly over, and the 20 ms leave time for the rest.
                if (tasks >= 3) {
                    std::this_thread::sleep_for(milliseconds(20));
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

bool Program::wait_notices_read(milliseconds timeout) {
    const std::optional<int> watching = watching_descriptor(pid_);
    if (!watching || *watching < 0) return false;
    // The same inotify queue, seen through a copy of the process's descriptor.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (process < 0) return false;
    // The copy shares the queue itself, so FIONREAD tells how many bytes of notices wait there
    // without consuming them.
    const int notices = static_cast<int>(::syscall(SYS_pidfd_getfd, process, *watching, 0));
    ::close(process);
    if (notices < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool read = false;
    while (!read && std::chrono::steady_clock::now() < deadline) {
        int waiting = -1;
        // An empty queue alone is not enough: a thread may have read the notices and still be
        // working on them. Hence the second condition, that no thread is running.
        read = ::ioctl(notices, FIONREAD, &waiting) == 0 && waiting == 0 && all_threads_asleep(pid_);
        if (!read) std::this_thread::sleep_for(milliseconds(1));
    }
    ::close(notices);
    return read;
}

bool Program::wait_for(std::string Program::*stream, const std::string& needle, milliseconds timeout, int count) {
    std::unique_lock lock(mutex_);
    // The count covers the whole stream since the start, not just what arrives during the wait: to
    // wait for a second occurrence, ask for 2. If there are already enough, it returns at once.
    return changed_.wait_for(lock, timeout, [&] { return count_lines_with(this->*stream, needle) >= count; });
}

bool Program::wait_for_stdout(const std::string& needle, milliseconds timeout, int count) {
    return wait_for(&Program::out_, needle, timeout, count);
}

bool Program::wait_for_stderr(const std::string& needle, milliseconds timeout, int count) {
    return wait_for(&Program::err_, needle, timeout, count);
}

std::string Program::out() const {
    // The readers may be appending at this moment, so a copy is returned under the lock.
    std::lock_guard lock(mutex_);
    return out_;
}

std::string Program::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

std::vector<std::string> Program::out_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out());
    // A last line without its newline is kept, and a final newline adds no empty line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void Program::send(int signal) {
    // Once the child is reaped, the system may give its number to another process, which must not
    // get the signal.
    if (!status_) ::kill(pid_, signal);
}

bool Program::wait_signal_taken(int signal, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The signals sent to the process and not yet taken, a hexadecimal mask of bit signal-1.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line) && !line.starts_with("ShdPnd:")) {
        }
        if (!line.starts_with("ShdPnd:")) return true;  // ended
        // SIGTERM is 15, so its bit is 1 << 14, 0x4000 in the mask. A cleared bit means the signal
        // was delivered, not that its handler has finished.
        if ((std::stoull(line.substr(7), nullptr, 16) & (1ULL << (signal - 1))) == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
}

std::optional<int> Program::wait_exit(milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // An exit code is kept as it is and a death by signal becomes negative: exit(3) gives
            // 3, SIGKILL gives -9. Kept in status_, since a child can be reaped only once.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return status_;
}

long status_kib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return -1;
}

Finished run_to_end(const std::vector<std::string>& args, milliseconds timeout, const Launch& launch) {
    Program program(args, launch);
    Finished result;
    result.status = program.wait_exit(timeout);
    // After a timeout the program still runs and drain would block, so out and err then hold what
    // was read so far, and the destructor kills the program.
    if (result.status) program.drain();
    result.out = program.out();
    result.err = program.err();
    return result;
}

pid_t ended_process_id() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output that the child inherited from the test.
    if (child == 0) ::_exit(0);
    int ignored = 0;
    ::waitpid(child, &ignored, 0);
    // Already reaped, so the number no longer names even a zombie, until the system uses it again.
    return child;
}

}  // namespace test_support
