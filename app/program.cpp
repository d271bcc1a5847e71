#include "app/program.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/api_key.hpp"
#include "app/command_line.hpp"
#include "app/exit_status.hpp"
#include "app/lifecycle.hpp"
#include "platform/console.hpp"
#include "platform/dir_watcher.hpp"
#include "platform/folder_lock.hpp"
#include "platform/http_client.hpp"
#include "platform/regular_file.hpp"
#include "platform/system_error_text.hpp"
#include "server/languages.hpp"

namespace app {

namespace {

bool same_directory(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// How long a file created without being written, or touched, is left alone
// before it is taken: 2 seconds, unless SRT_INBOX_TEST_QUIET_MS says otherwise.
// Only the tests set it, to run faster; a value that is no whole number of
// milliseconds is ignored, and one out of range is brought within it.
std::chrono::milliseconds quiet_time() {
    const char* text = std::getenv("SRT_INBOX_TEST_QUIET_MS");
    if (text == nullptr || *text == '\0') return platform::DirWatcher::kSettleTime;
    char* end = nullptr;
    errno = 0;
    const long long ms = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno != 0) return platform::DirWatcher::kSettleTime;
    return std::chrono::milliseconds(std::clamp(ms, 50LL, 60000LL));
}

// The file system type that every watched folder is taken to be on, for the
// tests of the network file system notice: SRT_INBOX_TEST_FILE_SYSTEM names
// one (nfs, cifs, 9p, fuse). Only the tests set it; 0 (each folder's own) otherwise.
long assumed_file_system() {
    const char* text = std::getenv("SRT_INBOX_TEST_FILE_SYSTEM");
    if (text == nullptr) return 0;
    const std::string_view name = text;
    if (name == "nfs") return 0x6969;
    if (name == "cifs") return 0xFF534D42;
    if (name == "9p") return 0x01021997;
    if (name == "fuse") return 0x65735546;
    return 0;
}

// One pass along an absolute path, "." and ".." taken as the system takes them:
// where it leads, or, at the first symbolic link met, the path through that link.
struct Pass {
    std::filesystem::path path;
    bool through_link = false;
    bool failed = false;
};

Pass pass_along(const std::filesystem::path& rest) {
    namespace fs = std::filesystem;
    Pass pass{rest.root_path()};
    const fs::path parts = rest.relative_path();
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        if (it->empty() || *it == ".") continue;
        if (*it == "..") {
            pass.path = pass.path.parent_path();
            continue;
        }
        pass.path /= *it;
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(pass.path, error))) continue;
        const fs::path target = fs::read_symlink(pass.path, error);
        if (error) return {{}, false, true};
        fs::path next = target.is_absolute() ? target : pass.path.parent_path() / target;
        for (++it; it != parts.end(); ++it) next /= *it;
        return {next, true, false};
    }
    return pass;
}

// The path with every symbolic link along it followed, one that leads nowhere yet
// too (the folder will be made where it points); empty when the links loop or
// cannot be read.
std::filesystem::path followed(const std::string& folder) {
    std::error_code error;
    std::filesystem::path rest = std::filesystem::absolute(folder, error);
    if (error) return {};
    for (int links = 0; links <= 40; ++links) {
        Pass pass = pass_along(rest);
        if (pass.failed) return {};
        if (!pass.through_link) return pass.path;
        rest = std::move(pass.path);
    }
    return {};
}

// The parts of a folder's path once resolved (links and all, even those that lead
// nowhere yet, "." and ".." taken away): one that is made later is placed already.
// Nothing when it cannot be resolved.
std::vector<std::filesystem::path> resolved_parts(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path through_links = followed(folder);
    if (through_links.empty()) return {};
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(through_links, error);
    std::vector<std::filesystem::path> parts;
    if (error) return parts;
    for (const std::filesystem::path& part : resolved)
        if (!part.empty()) parts.push_back(part);  // a final "/" is an empty part
    return parts;
}

// Whether the folder `folder` is the folder `tree` or lies under it, even if it does not exist yet.
bool within(const std::string& folder, const std::string& tree) {
    const auto inner = resolved_parts(folder);
    const auto outer = resolved_parts(tree);
    return !inner.empty() && !outer.empty() && inner.size() >= outer.size() &&
           std::equal(outer.begin(), outer.end(), inner.begin());
}

translation::ExchangeOptions exchange_options(const Options& o) {
    translation::ExchangeOptions exchange;
    // At least a millisecond: zero would mean no limit at all to libcurl.
    exchange.timeouts.whole_exchange =
        std::chrono::milliseconds(std::max(1LL, std::llround(o.request_timeout_seconds * 1000)));
    exchange.timeouts.connect = std::min(exchange.timeouts.connect, exchange.timeouts.whole_exchange);
    exchange.retries = o.retries;
    exchange.parallel_requests = o.parallel_requests;
    exchange.batch_size = o.batch_size;
    exchange.memory_file = o.memory;
    return exchange;
}

translation::JobSettings job_settings(const Options& o, server::ApiKey key) {
    const layout::TextLayout layout{o.sentences, static_cast<std::size_t>(o.max_line_length), o.keep_formatting};
    return {.output_folder = o.output_folder,
            // The command for files writes beside each file unless given a folder; --in_place always does.
            .beside_input = o.in_place || (!o.files.empty() && o.output_folder.empty()),
            .keep_input = o.in_place || !o.files.empty(),
            .follow_link = !o.files.empty(),
            .name_pattern = {o.name_pattern.text, o.source_lang},
            .service = {.url = o.libretrad_api_url,
                        .source_lang = o.source_lang,
                        .layout = layout,
                        .api_key = std::move(key)},
            .target_langs = o.target_langs,
            .reading = {o.input_encoding, o.lenient},
            .formats = o.formats,
            .styles = o.styles};
}

// What the server tells of itself at start, asked once: whether it offers the pairs asked for
// (see check_languages), and the longest text it takes (see ask_text_limit). A few seconds at
// most for each: a server that does not answer is left to the translations.
struct ServerFacts {
    std::optional<std::string> pair_problem;
    std::optional<std::size_t> text_limit;
};

ServerFacts ask_server(const Options& o, std::string_view key) {
    platform::HttpTimeouts timeouts;
    timeouts.connect = std::chrono::seconds(3);
    timeouts.whole_exchange = std::chrono::seconds(4);
    ServerFacts facts;
    try {
        platform::CurlHttpClient client(timeouts);
        facts.pair_problem = server::check_languages(o.libretrad_api_url, o.source_lang, o.target_langs, client, key);
        if (!facts.pair_problem) facts.text_limit = server::ask_text_limit(o.libretrad_api_url, client);
    } catch (const platform::HttpError&) {
    }
    return facts;
}

// The job's settings, with what the server tells of itself; nothing, once said,
// when it lacks a pair asked for.
std::optional<translation::JobSettings> settings_with_server(const Options& o, server::ApiKey key) {
    const ServerFacts server = ask_server(o, key.value);
    if (server.pair_problem) {
        platform::print_error_line("srt-inbox : erreur : " + *server.pair_problem);
        return std::nullopt;
    }
    translation::JobSettings settings = job_settings(o, std::move(key));
    settings.service.layout.text_limit = server.text_limit.value_or(0);
    return settings;
}

int usage_error(const std::string& message) {
    platform::print_error_line(usage_line());
    platform::print_error_line("srt-inbox : erreur : " + message);
    return kExitUsage;
}

// The API key read, then the server asked; nothing, once a line said why, when either fails.
std::optional<translation::JobSettings> settings_for_jobs(const Options& o) {
    ApiKeyReading key;
    try {
        key = read_api_key(o.api_key_file);
    } catch (const ApiKeyError& e) {
        platform::print_error_line("srt-inbox : erreur : " + std::string(e.what()));
        return std::nullopt;
    }
    if (!key.warning.empty()) platform::print_error_line(key.warning);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return settings_with_server(o, std::move(key.key));
}

// The command for files: each translated, then the status says how it went.
int run_files(const Options& o) {
    std::optional<translation::JobSettings> settings = settings_for_jobs(o);
    if (!settings) return kExitUsage;
    const FilesEnding ending = translate_files(o.files, *settings, exchange_options(o));
    curl_global_cleanup();
    if (ending == FilesEnding::stopped)
        platform::print_error_line("srt-inbox : arrêt demandé : les fichiers restants ne sont pas traduits.");
    return ending == FilesEnding::translated ? kExitOk : kExitFailure;
}

// A usage error when the output folder is where the program would read its own translations; 0 when not.
int folders_refused(const Options& o) {
    // Writing into the watched folder would have every translation translated again, forever.
    if (!o.in_place && same_directory(o.watch_folder, o.output_folder))
        return usage_error("le dossier de destination " + o.output_folder + " est le dossier surveillé " +
                           o.watch_folder +
                           " : chaque traduction y serait traduite à son tour, sans fin. "
                           "Choisissez un autre dossier de destination.");
    if (!o.recursive || o.in_place) return 0;
    // With the tree watched, the outputs must fall outside it, whichever holds the other.
    const std::string endless =
        " avec --recursive : chaque traduction y serait traduite à son tour, sans fin. "
        "Choisissez un dossier de destination hors de l'arborescence surveillée.";
    if (within(o.output_folder, o.watch_folder))
        return usage_error("le dossier de destination " + o.output_folder + " est dans le dossier surveillé " +
                           o.watch_folder + endless);
    if (within(o.watch_folder, o.output_folder))
        return usage_error("le dossier surveillé " + o.watch_folder + " est dans le dossier de destination " +
                           o.output_folder + endless);
    return 0;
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
    if (!o.files.empty()) return run_files(o);
    if (const int refused = folders_refused(o); refused != 0) return refused;

    // Two instances on one folder would split its files between them, each unseen by the other.
    const platform::FolderLock lock(o.watch_folder);
    if (lock.outcome() == platform::FolderLock::Outcome::held) {
        platform::print_error_line("srt-inbox : erreur : le dossier " + platform::display_path(o.watch_folder) +
                                   " est déjà surveillé par une autre instance de srt-inbox ; chacune n'y verrait "
                                   "qu'une partie des fichiers. Pour traduire en plusieurs langues, donnez-les toutes "
                                   "à une seule instance (par exemple --target_lang fr,de,it).");
        return kExitUsage;
    }
    // This instance alone watches the folder now: what a killed one left in the middle of a removal is given back.
    for (const platform::RecoveredRemoval& r : platform::recover_interrupted_removals(o.watch_folder)) {
        const std::string left = "srt-inbox : " + platform::display_path(r.found) +
                                 ", laissé par un arrêt brutal au moment de supprimer un original traduit, ";
        platform::print_error_line(
            r.restored.empty() ? left + "n'a pas pu reprendre son nom : il reste sous ce nom caché."
                               : left + "est rendu sous " + platform::display_path(r.restored) +
                                     " ; il a sans doute été traduit déjà : vérifiez la sortie avant de le supprimer.");
    }
    std::optional<translation::JobSettings> settings = settings_for_jobs(o);
    if (!settings) return kExitUsage;
    try {
        const auto existing = o.existing ? platform::ExistingFiles::taken : platform::ExistingFiles::left_alone;
        const auto settle = std::chrono::milliseconds(std::llround(o.settle_seconds * 1000));
        const platform::TreeOptions tree{.recursive = o.recursive,
                                         .rescan = std::chrono::milliseconds(std::llround(o.rescan_seconds * 1000)),
                                         .assumed_file_system = assumed_file_system()};
        const Ending ending =
            monitor_folder(o.watch_folder, *settings, exchange_options(o), existing, settle, quiet_time(), tree);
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

// The program's status, whatever ends it.
int status_of(int argc, char** argv) {
    try {
        return run_program(argc, argv);
    } catch (const std::bad_alloc&) {
        return unexpected_end("mémoire insuffisante");
    } catch (const std::system_error& e) {
        return unexpected_end("erreur du système : " + platform::system_error_text(e));
    } catch (const std::exception& e) {
        return unexpected_end(e.what());
    } catch (...) {
        return unexpected_end("erreur inconnue");
    }
}

}  // namespace

int run(int argc, char** argv) {
    fill_standard_streams();
    try {
        block_stop_signals();
    } catch (const std::system_error& e) {
        return unexpected_end("impossible de recevoir les signaux d'arrêt : " + platform::system_error_text(e));
    }
    // A reader of standard output that went away must not end the program: its lines are dropped.
    ::signal(SIGPIPE, SIG_IGN);
    // A writer that opens a file during the instant the watcher holds a lease on it breaks the lease,
    // and the system tells with SIGIO, which would end the process.
    ::signal(SIGIO, SIG_IGN);
    // The system's messages (strerror) in the user's language; numbers stay in the C locale.
    std::setlocale(LC_MESSAGES, "");
    const int status = status_of(argc, argv);
    let_lines_out(status);
    return status;
}

}  // namespace app
