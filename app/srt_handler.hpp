// Turns each new subtitle file of the watch folder (".srt", and the formats
// asked for: ".vtt", ".ass", ".ssa") into a translation job.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/file_under_way.hpp"
#include "platform/dir_watcher.hpp"
#include "platform/service_manager.hpp"
#include "platform/terminal_progress.hpp"
#include "translation/cue_translator.hpp"
#include "translation/job.hpp"
#include "translation/settings.hpp"

namespace app {

// Where the output of a file of the watch tree's `subfolder` ("Season 1/") goes
// under `output_folder`: the same folders, made as needed, each a real folder
// (a symbolic link in their place is refused, so no output leaves
// `output_folder`). "" stands for `output_folder` itself. Throws
// std::runtime_error, with a French message, when one cannot be made.
std::string mirrored_folder(const std::string& output_folder, const std::string& subfolder);

class SRTHandler : public platform::WatchHandler {
public:
    // The status the service manager shows while no file is being translated.
    static constexpr const char* kWaiting = "en attente";

    // Removes the temporary files that a killed run left in the output folder,
    // and opens the translation memory, if asked (a line says what is wrong with it).
    explicit SRTHandler(translation::JobSettings settings, translation::ExchangeOptions exchange = {});

    // Only names ending in the extension of a format taken (".srt" by default)
    // that are not directories; in a library (see in_library), only its inputs.
    bool wants(const std::string& name, bool is_directory) const override;

    // Ignores directories and paths not wanted; otherwise announces
    // the file, translates it with a progress line on a terminal, and reports:
    // the time taken, then a warning when the input is kept; or a failure line
    // on standard error (one per language that failed). Ready for the next file in any case.
    // With a translation memory, a line follows the time report when some texts
    // came from it, and what went wrong with it comes first, one line each.
    void on_created(const std::string& path, bool is_directory) override;
    // The same, for a file of the tree's `subfolder`: its outputs go to the same
    // subfolder of the output folder (see mirrored_folder).
    void on_arrived(const std::string& path, bool is_directory, const std::string& subfolder) override;
    // Whether the file just handed over failed by the server's fault (no
    // connection, no usable answer), not its own: a later walk tries it again.
    bool hand_over_again() override { return std::exchange(server_failed_, false); }

    // Where the status goes: "traduction de NAME k/n" (its cues), then kWaiting.
    void tell_status_to(platform::ServiceManager& manager) { manager_ = &manager; }

    // How a file's job ended.
    enum class Outcome {
        translated,  // every output written
        failed,      // some output not written (a line said why)
        changed,     // every output written, from a version of the input rewritten since (a line said so)
    };

    // Translates the file at `path` and reports as on_created does, without announcing it.
    Outcome translate_file(const std::string& path);

    // The watched folder is a media library (--in_place): wants() takes only
    // its inputs (see judge_library_file), and the temporary files a killed
    // run left there are removed. Set it before watching starts.
    void in_library(std::string folder);

    // Where the progress line learns how many files wait behind the current
    // one. Set it before watching starts.
    void count_waiting_with(std::function<std::size_t()> waiting);

    // A stop was asked for: when a file is being translated, one line on
    // standard error says which, how many of its cues are left, and that the
    // program ends after it. Prints nothing when idle.
    void acknowledge_stop();

    // The program is about to end at once: the progress line is erased and
    // drawn no more, so that nothing follows the stop message; the file in
    // progress is not remembered as one that the program ended on.
    void silence();

    // The terminal was resized: the progress line is drawn again to fit.
    void redraw();

    // Where each job's file is remembered while it is under way. Set it before watching starts.
    void remember_under_way(FileUnderWay& under_way) { under_way_ = &under_way; }

private:
    // The file being translated, for the stop's acknowledgement.
    struct Current {
        std::string path;
        std::size_t done = 0;
        std::size_t total = 0;  // 0 until its cues are read
        platform::TerminalProgress progress;
        explicit Current(std::string path);
    };

    // "srt", "vtt", "ass" or "ssa", as the name ends, for a format taken.
    std::optional<std::string_view> taken_extension(std::string_view name) const;
    bool is_library_input(const std::string& path) const;
    void show_progress(platform::ProgressCounts counts);
    void print_warnings();
    translation::JobResult translate(const std::string& path);
    void tell_status(std::size_t done, std::size_t total);

    const translation::JobSettings settings_;
    translation::CueTranslator translator_;
    translation::WrittenOutputs written_;  // the outputs of this run
    std::string library_;                  // the watch folder with --in_place; "" otherwise
    bool unmarked_told_ = false;
    bool server_failed_ = false;  // the last file handed over failed so: see hand_over_again
    // The files whose last try the server failed, their failure said, each with its state
    // then (inode, size, modification time): the retries of the file unchanged that fail
    // so again are silent.
    std::map<std::string, std::string> waiting_for_server_;
    static std::string state_of(const std::string& path);
    bool retried_unchanged(const std::string& path) const;
    std::function<std::size_t()> waiting_;
    FileUnderWay* under_way_ = nullptr;
    platform::ServiceManager* manager_ = nullptr;
    std::string subfolder_;                  // the delivery thread's: of the file being handled
    std::set<std::string> mirrors_cleared_;  // the delivery thread's: output subfolders cleared this run
    std::mutex mutex_;                       // guards what follows
    std::optional<Current> current_;
    bool silenced_ = false;
    std::chrono::steady_clock::time_point status_told_{};  // the status of the file in progress, last told
};

}  // namespace app
