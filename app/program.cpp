#include "app/program.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/exit_status.hpp"
#include "app/lifecycle.hpp"
#include "platform/console.hpp"
#include "platform/dir_watcher.hpp"

namespace app {

namespace {

bool same_directory(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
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
    return {o.output_folder, {o.libretrad_api_url, o.source_lang, o.target_lang}, {o.input_encoding, o.lenient}};
}

int usage_error(const std::string& message) {
    platform::print_error_line(usage_line());
    platform::print_error_line("srt-inbox : erreur : " + message);
    return kExitUsage;
}

}  // namespace

int run(int argc, char** argv) {
    block_interrupt();
    // The system's messages (strerror) in the user's language; numbers stay in the C locale.
    std::setlocale(LC_MESSAGES, "");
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
                           o.watch_folder + " : chaque traduction y serait traduite à son tour, sans fin. "
                           "Choisissez un autre dossier de destination.");

    curl_global_init(CURL_GLOBAL_DEFAULT);
    try {
        monitor_folder(o.watch_folder, job_settings(o), exchange_options(o));
    } catch (const platform::WatchError& e) {
        platform::print_error_line("srt-inbox : " + std::string(e.what()));
        return kExitCannotWatch;
    }
    curl_global_cleanup();
    return kExitOk;
}

}  // namespace app
