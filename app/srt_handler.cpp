#include "app/srt_handler.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "app/job_report.hpp"
#include "app/library.hpp"
#include "platform/atomic_file.hpp"
#include "platform/console.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/http_client.hpp"
#include "platform/paths.hpp"
#include "platform/system_error_text.hpp"
#include "server/reply.hpp"
#include "subtitles/document.hpp"
#include "subtitles/lines.hpp"
#include "translation/job.hpp"
#include "utf8/utf8.hpp"

namespace app {

namespace {

std::string texts(std::size_t count) { return std::to_string(count) + (count == 1 ? " texte" : " textes"); }

// "Mémoire de traduction pour in/a.srt : 1240 textes sur 1251 déjà traduits, 11 demandés au serveur."
std::string from_memory(const std::string& shown, const translation::JobResult& result) {
    // Both counts are unsigned, so texts_from_memory must not exceed texts, or the difference
    // would wrap to a huge number.
    const std::size_t asked = result.texts - result.texts_from_memory;
    return "Mémoire de traduction pour " + shown + " : " + texts(result.texts_from_memory) + " sur " +
           std::to_string(result.texts) + (result.texts_from_memory == 1 ? " déjà traduit, " : " déjà traduits, ") +
           (asked == 0 ? "aucun demandé" : std::to_string(asked) + (asked == 1 ? " demandé" : " demandés")) +
           " au serveur.";
}

// The encoding the file was read in, if not UTF-8; the time report; then a
// warning when the input stays in the watch folder.
void report(const std::string& path, const translation::JobResult& result) {
    const std::string shown = platform::display_path(path);
    if (const std::string notice = encoding_notice(shown, result.encoding); !notice.empty())
        platform::print_error_line(notice);
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f", result.elapsed.count());
    platform::print_line("Traduction de " + shown + " en " + seconds + " seconds");
    if (result.texts_from_memory > 0) platform::print_line(from_memory(shown, result));

    switch (result.input) {
        case translation::InputFate::removed:
        case translation::InputFate::kept_as_asked:
            break;
        case translation::InputFate::kept_untaken_text:
            platform::print_error_line(untaken_notice(shown, result.output_paths, *result.untaken));
            break;
        case translation::InputFate::changed:
            platform::print_error_line("Fichier modifié pendant sa traduction : " + shown +
                                       " est conservé et sera traduit à nouveau.");
            break;
        case translation::InputFate::kept_aside:
            platform::print_error_line(
                "Fichier remplacé au moment de sa suppression : la nouvelle version de " + shown +
                " n'a pas pu reprendre son nom, pris entre-temps par une autre ; elle est "
                "conservée sous le nom " +
                platform::display_path(result.kept_as) + " : renommez-la pour la faire traduire.");
            break;
        case translation::InputFate::not_removable:
            platform::print_error_line("Suppression impossible de " + shown + " (" + result.removal_error + ") : " +
                                       outputs_written(result.output_paths) + ", mais l'original est conservé.");
            break;
    }
}

// One line per language that failed, then what was written all the same.
void report(const std::string& path, const translation::LanguagesFailed& failed) {
    const std::string shown = platform::display_path(path);
    for (const auto& failure : failed.failures())
        platform::print_error_line("Échec de la traduction de " + shown + " : langue « " + failure.target_lang +
                                   " » : " + failure.reason);
    if (!failed.written().empty())
        platform::print_error_line("Traduction incomplète de " + shown + " : " + outputs_written(failed.written()) +
                                   ", mais l'original est conservé ; un « touch » du fichier le fait traduire "
                                   "de nouveau.");
}

std::string cues(std::size_t count) { return std::to_string(count) + (count == 1 ? " sous-titre" : " sous-titres"); }

// How often, at most, the status of one file's progress is told to the service manager.
constexpr std::chrono::milliseconds kStatusInterval{500};

// Whether the failure was the server's (or the way to it): no exchange, or no
// usable answer; a refusal of a text as too long is the file's.
bool server_at_fault(const std::exception& failure) {
    if (dynamic_cast<const platform::HttpError*>(&failure) != nullptr) return true;
    // A text the server fails on while it answers the others: the server is up, the file would fail again.
    if (const auto* cue = dynamic_cast<const translation::CueError*>(&failure); cue != nullptr && cue->text_at_fault())
        return false;
    if (const auto* answer = dynamic_cast<const server::TranslationError*>(&failure)) return !answer->limit_refusal();
    const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
    if (nested == nullptr || !nested->nested_ptr()) return false;
    try {
        nested->rethrow_nested();
    } catch (const std::exception& within) {
        return server_at_fault(within);
    } catch (...) {
    }
    return false;
}

}  // namespace

std::string mirrored_folder(const std::string& output_folder, const std::string& subfolder) {
    if (subfolder.empty()) return output_folder;
    const std::string base = output_folder.empty() ? "." : output_folder;
    platform::FileDescriptor folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = errno;
    std::string made = base;
    for (const std::string_view part : utf8::split(subfolder, '/')) {
        if (!folder) break;
        if (part.empty()) continue;
        const std::string name(part);
        made = platform::path_in(made, name);
        if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            error = errno;
            folder.reset();
            break;
        }
        const int next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        error = errno;
        folder.reset(next);
    }
    if (!folder)
        throw std::runtime_error("impossible de créer le dossier de destination " + platform::display_path(made) +
                                 " (" + platform::system_error_text(error) +
                                 ") ; un lien symbolique n'y est pas suivi");
    return made;
}

// The parameter hides the member and is moved from first, so the file name must come from
// this->path. This relies on path being declared before progress, as members are initialized in
// declaration order.
SRTHandler::Current::Current(std::string path) : path(std::move(path)), progress(platform::file_name(this->path)) {}

SRTHandler::SRTHandler(translation::JobSettings settings, translation::ExchangeOptions exchange)
    : settings_(std::move(settings)), translator_(std::move(exchange)) {
    if (!settings_.beside_input)
        platform::remove_stale_temporary_files(settings_.output_folder.empty() ? "." : settings_.output_folder);
    print_warnings();
}

void SRTHandler::in_library(std::string folder) {
    library_ = std::move(folder);
    platform::remove_stale_temporary_files(library_);
}

void SRTHandler::print_warnings() {
    for (const std::string& line : translator_.take_warnings()) platform::print_error_line(line);
}

std::optional<std::string_view> SRTHandler::taken_extension(std::string_view name) const {
    const auto format = subtitles::format_of(name);
    if (!format || std::find(settings_.formats.begin(), settings_.formats.end(), *format) == settings_.formats.end())
        return std::nullopt;
    return name.substr(name.rfind('.') + 1);
}

bool SRTHandler::wants(const std::string& name, bool is_directory) const {
    if (is_directory || !taken_extension(name)) return false;
    return library_.empty() || is_library_input(platform::path_in(library_, name));
}

bool SRTHandler::is_library_input(const std::string& path) const {
    // A file that ended runs is left aside until it changes.
    if (under_way_ != nullptr && under_way_->is_aside(path)) return false;
    return judge_library_file(path, settings_) == LibraryFile::input;
}

void SRTHandler::on_arrived(const std::string& path, bool is_directory, const std::string& subfolder) {
    subfolder_ = subfolder;
    on_created(path, is_directory);
    subfolder_.clear();
}

void SRTHandler::on_created(const std::string& path, bool is_directory) {
    server_failed_ = false;
    const auto extension = taken_extension(path);
    if (is_directory || !extension) return;
    // A library's file written or touched since it was queued may be an input no more.
    if (!library_.empty() && !is_library_input(path)) return;
    // A file the server failed, tried again unchanged at each walk while it is down: its lines were said once.
    if (!retried_unchanged(path))
        platform::print_line("Nouveau " + std::string(*extension) + " détecté: " + platform::display_path(path));
    translate_file(path);
}

std::string SRTHandler::state_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

bool SRTHandler::retried_unchanged(const std::string& path) const {
    const auto found = waiting_for_server_.find(path);
    return found != waiting_for_server_.end() && !found->second.empty() && found->second == state_of(path);
}

SRTHandler::Outcome SRTHandler::translate_file(const std::string& path) {
    // The file's state as handed over, before anything is said of it: a touch that
    // follows its failure line is a change, not the same file tried again.
    const std::string handed_over = state_of(path);
    translation::JobResult result;
    try {
        result = translate(path);
    } catch (const translation::LanguagesFailed& e) {  // the progress line is gone by now
        print_warnings();
        report(path, e);
        return Outcome::failed;
    } catch (const std::exception& e) {
        print_warnings();
        server_failed_ = server_at_fault(e);
        const auto waiting = waiting_for_server_.find(path);
        const bool said =
            waiting != waiting_for_server_.end() && !handed_over.empty() && waiting->second == handed_over;
        if (!server_failed_ || !said)
            platform::print_error_line("Échec de la traduction de " + platform::display_path(path) + " : " +
                                       failure_reason(e));
        if (server_failed_)
            waiting_for_server_[path] = handed_over;
        else
            waiting_for_server_.erase(path);
        return Outcome::failed;
    }
    waiting_for_server_.erase(path);
    print_warnings();
    report(path, result);
    // Only beside their inputs do marks decide anything: an inbox's outputs are replaced without them.
    if (result.unmarked && settings_.beside_input && !unmarked_told_) {
        unmarked_told_ = true;
        platform::print_error_line(
            "srt-inbox : le système de fichiers de " +
            platform::display_path(platform::folder_of(result.output_paths.front())) +
            " ne garde pas d'attributs étendus (" + translation::kSourceMark +
            ") : les traductions n'y portent pas la marque de srt-inbox. Elles ne seront pas remplacées lors d'un "
            "prochain démarrage (supprimez celle à refaire), et --in_place ne les reconnaît qu'à leur nom.");
    }
    return result.input == translation::InputFate::changed ? Outcome::changed : Outcome::translated;
}

translation::JobResult SRTHandler::translate(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        current_.emplace(path);
        if (silenced_) current_->progress.silence();
    }
    if (under_way_ != nullptr) under_way_->begin(path);
    // However the job ends, returned or thrown: the file's marker removed and
    // the file no longer in progress.
    struct EndOfJob {
        SRTHandler& handler;
        ~EndOfJob() {
            if (handler.under_way_ != nullptr) handler.under_way_->end();
            if (handler.manager_ != nullptr) handler.manager_->status(kWaiting);
            std::lock_guard lock(handler.mutex_);
            handler.current_.reset();  // erases the progress line
        }
    } end_of_job{*this};
    tell_status(0, 0);
    const auto progress = [this](std::size_t done, std::size_t total, std::size_t from_memory) {
        show_progress({.done = done, .total = total, .from_memory = from_memory});
    };
    // Beside their inputs, outputs follow them into any subfolder by themselves.
    if (subfolder_.empty() || settings_.beside_input)
        return translation::process_file(path, settings_, translator_, progress, &written_);
    translation::JobSettings mirrored = settings_;
    mirrored.output_folder = mirrored_folder(settings_.output_folder, subfolder_);
    // What a killed run left there goes, as at the top at start: the first time this run writes there.
    if (mirrors_cleared_.insert(mirrored.output_folder).second)
        platform::remove_stale_temporary_files(mirrored.output_folder);
    return translation::process_file(path, mirrored, translator_, progress, &written_);
}

// "traduction de Zorro.srt 120/900": the name escaped, on one line; told twice a second at most.
void SRTHandler::tell_status(std::size_t done, std::size_t total) {
    if (manager_ == nullptr) return;
    std::string name;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!current_ || (total > 0 && done < total && now < status_told_ + kStatusInterval)) return;
        status_told_ = now;
        name = platform::display_path(platform::file_name(current_->path), 200);
    }
    manager_->status("traduction de " + name +
                     (total > 0 ? " " + std::to_string(done) + "/" + std::to_string(total) : std::string()));
}

void SRTHandler::show_progress(platform::ProgressCounts counts) {
    counts.files_waiting = waiting_ ? waiting_() : 0;
    {
        std::lock_guard lock(mutex_);
        if (!current_) return;
        current_->done = counts.done = std::max(current_->done, counts.done);  // workers may tell out of order
        current_->total = counts.total;
        current_->progress.update(counts);
    }
    tell_status(counts.done, counts.total);
}

// waiting_ is read without the mutex, so it must not be replaced while a translation runs.
void SRTHandler::count_waiting_with(std::function<std::size_t()> waiting) { waiting_ = std::move(waiting); }

void SRTHandler::acknowledge_stop() {
    std::lock_guard lock(mutex_);
    if (!current_) return;
    std::string left;
    if (current_->total > 0 && current_->done >= current_->total)
        left = " (tous ses sous-titres sont traduits)";
    else if (current_->total > 0)
        left = " (encore " + cues(current_->total - current_->done) + " sur " + std::to_string(current_->total) +
               (settings_.target_langs.size() > 1 ? ", toutes langues comprises)" : ")");
    current_->progress.print_above("Arrêt demandé : l'application s'arrêtera après la traduction de " +
                                   platform::display_path(current_->path) + left +
                                   " ; un second Ctrl-C l'arrête tout de suite.");
}

void SRTHandler::redraw() {
    std::lock_guard lock(mutex_);
    if (current_) current_->progress.redraw();
}

void SRTHandler::silence() {
    // A stop that the user forces is no end by accident: the file is taken as any other at the next start.
    if (under_way_ != nullptr) under_way_->end();
    std::lock_guard lock(mutex_);
    silenced_ = true;
    if (current_) current_->progress.silence();
}

}  // namespace app
