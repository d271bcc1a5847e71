// Watching the folder until the user or the service manager stops the program.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/dir_watcher.hpp"
#include "translation/cue_translator.hpp"
#include "translation/settings.hpp"

namespace app {

// Blocks the stop signals (SIGINT, SIGTERM, SIGHUP) and the terminal's resize
// (SIGWINCH) in the calling thread and in every thread it starts afterwards,
// so that only the main thread takes them, synchronously, from a signal
// descriptor that it polls. Call it first thing, before any thread exists.
// Throws std::system_error when the descriptor cannot be made.
void block_stop_signals();

// Before the process ends: waits for the lines still queued to be written, as
// long as their streams take them (a stream that takes nothing for 2 seconds
// keeps the rest). A stop signal meanwhile ends the process at once, with
// `status`, after the stop message (best-effort).
void let_lines_out(int status);

// How watching ended.
enum class Ending {
    stopped,     // by a stop signal
    watch_lost,  // the folder could no longer be watched (a line said why)
};

// Translates every new ".srt" file of `folder_path` (and, with
// ExistingFiles::taken, those already there, oldest first; otherwise one line
// on standard error counts them; `settle` and `quiet`: see DirWatcher) until the first stop signal, then lets the
// file in progress finish and returns; a line acknowledges the stop when a
// file is in progress. When the folder is removed, moved or unmounted, its
// path leads elsewhere, or the watcher fails, prints one line saying so, lets
// the file in progress finish and returns watch_lost. A second stop signal
// during that wait (or one during set-up) queues "Arrêt de l'application..."
// (written if standard output takes it), and ends the process one second later, with status 0 (status 1 after a lost
// folder). Throws platform::WatchError when the folder cannot be watched.
// `tree`: see DirWatcher; a line says when the watch limit is reached, and
// when a folder is on a network file system. Under systemd (NOTIFY_SOCKET),
// the manager is told READY=1 once watching, the status, watchdog pings when
// it asks for them, and STOPPING=1 on the way out.
Ending monitor_folder(const std::string& folder_path, const translation::JobSettings& settings,
                      const translation::ExchangeOptions& exchange = {},
                      platform::ExistingFiles existing = platform::ExistingFiles::left_alone,
                      std::chrono::milliseconds settle = std::chrono::milliseconds(0),
                      std::chrono::milliseconds quiet = platform::DirWatcher::kSettleTime,
                      platform::TreeOptions tree = {});

// How the command for files ended.
enum class FilesEnding {
    translated,  // every file got every output
    failed,      // some file did not (a line said why)
    stopped,     // by a stop signal, before every file was tried
};

// Translates each of `files` in turn, as the watcher would (the handler's
// lines), without watching anything. The first stop signal lets the file in
// progress finish and leaves the others; a second one ends the process at once
// with status 1. A file that is missing or no regular file of a format taken fails.
FilesEnding translate_files(const std::vector<std::string>& files, const translation::JobSettings& settings,
                            const translation::ExchangeOptions& exchange = {});

}  // namespace app
