#include "app/program.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.hpp"
#include "app/exit_status.hpp"
#include "app/lifecycle.hpp"
#include "platform/console.hpp"
#include "platform/dir_watcher.hpp"

namespace app {

namespace {

bool same_directory(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

translation::ExchangeOptions exchange_options(const Options& o) {
    translation::ExchangeOptions exchange;
    // At least a millisecond: zero would mean no limit at all to libcurl.
    exchange.timeouts.whole_exchange =
        std::chrono::milliseconds(std::max(1LL, static_cast<long long>(o.request_timeout_seconds * 1000 + 0.5)));
    exchange.timeouts.connect = std::min(exchange.timeouts.connect, exchange.timeouts.whole_exchange);
    exchange.retries = o.retries;
    exchange.parallel_requests = o.parallel_requests;
    return exchange;
}

translation::JobSettings job_settings(const Options& o) {
    const translation::TextLayout layout{o.sentences, static_cast<std::size_t>(o.max_line_length), o.keep_formatting};
    return {.output_folder = o.output_folder,
            .name_pattern = o.name_pattern,
            .service = {.url = o.libretrad_api_url, .source_lang = o.source_lang, .layout = layout},
            .target_langs = o.target_langs,
            .reading = {o.input_encoding, o.lenient}};
}

int usage_error(const std::string& message) {
    platform::print_error_line(usage_line());
    platform::print_error_line("srt-inbox : erreur : " + message);
    return kExitUsage;
}

// The program once the process is set up; returns the exit status.
int run_program(int argc, char** argv) {
    const CommandLine command_line = parse_command_line(std::vector<std::string>(argv, argv + argc));
    if (command_line.action == CommandLine::Action::help) {
        std::cout << help_text() << std::flush;
        return kExitOk;
    }
    if (command_line.action == CommandLine::Action::error) return usage_error(command_line.error);

    const Options& o = command_line.options;
    // Writing into the watched folder would have every translation translated again, forever.
    if (same_directory(o.watch_folder, o.output_folder))
        return usage_error("le dossier de destination " + o.output_folder + " est le dossier surveillé " +
                           o.watch_folder +
                           " : chaque traduction y serait traduite à son tour, sans fin. "
                           "Choisissez un autre dossier de destination.");

    curl_global_init(CURL_GLOBAL_DEFAULT);
    try {
        const auto existing = o.existing ? platform::ExistingFiles::taken : platform::ExistingFiles::left_alone;
        const Ending ending = monitor_folder(o.watch_folder, job_settings(o), exchange_options(o), existing);
        curl_global_cleanup();
        return ending == Ending::stopped ? kExitOk : kExitFailure;
    } catch (const platform::WatchError& e) {
        platform::print_error_line("srt-inbox : " + std::string(e.what()));
        return kExitFailure;
    }
}

int unexpected_end(const std::string& reason) {
    platform::print_error_line("srt-inbox : arrêt sur une erreur inattendue : " + reason);
    return kExitFailure;
}

// Standard streams that were closed at start are opened on /dev/null, so that
// no file the program opens later takes their number and receives its lines.
void fill_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

int run(int argc, char** argv) {
    fill_standard_streams();
    block_stop_signals();
    // A reader of standard output that went away must not end the program: its lines are dropped.
    ::signal(SIGPIPE, SIG_IGN);
    // The system's messages (strerror) in the user's language; numbers stay in the C locale.
    std::setlocale(LC_MESSAGES, "");
    try {
        return run_program(argc, argv);
    } catch (const std::bad_alloc&) {
        return unexpected_end("mémoire insuffisante");
    } catch (const std::system_error& e) {
        return unexpected_end("erreur du système : " + e.code().message());
    } catch (const std::exception& e) {
        return unexpected_end(e.what());
    } catch (...) {
        return unexpected_end("erreur inconnue");
    }
}

}  // namespace app
