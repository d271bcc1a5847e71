// The translation memory: the server's answers kept in a SQLite file, so that
// no text is asked twice, across files, languages added later and restarts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite.hpp"
#include "server/service.hpp"

namespace memory {

// An answer is known by the server's address, the source and target languages
// and the text as sent; it is kept as the reply's clean-up left it, before any
// layout. Entries are shared by every process that uses the same file (WAL, a
// lock waited for up to kBusyLimit).
//
// The memory never makes a job fail: whatever goes wrong with the file (missing
// folder, no permission, read-only, damaged, locked too long, disk full) becomes
// a warning line, and the work goes on with what still works: without the
// memory until the next file, without keeping new answers when the file is
// read-only. A damaged file is renamed aside and a new memory started.
class TranslationMemory {
public:
    // Entries neither used nor kept for this long go when the memory is opened.
    static constexpr int kKeptDays = 90;
    static constexpr std::chrono::milliseconds kBusyLimit{3000};

    // Opens the file, creating it (and its folders) when missing, and prunes it.
    explicit TranslationMemory(std::string path);
    ~TranslationMemory();
    TranslationMemory(const TranslationMemory&) = delete;
    TranslationMemory& operator=(const TranslationMemory&) = delete;

    // The answer kept for each text, where there is one; the ones found count as
    // used now. Opens the file again first when it failed before, or when it was
    // removed or replaced since (a user starting afresh).
    std::vector<std::optional<std::string>> recall(const server::ServiceSettings& service,
                                                   const std::string& target_lang,
                                                   const std::vector<std::string_view>& texts);
    // Keeps one answer at once (its own transaction). Safe from several threads.
    void keep(const server::ServiceSettings& service, const std::string& target_lang, std::string_view text,
              std::string_view translation);

    // The French lines to show about the memory since the last call, oldest first.
    std::vector<std::string> take_warnings();

    const std::string& path() const { return path_; }

private:
    struct Statements;

    void open();
    void forget_replaced();
    void set_up(bool first);
    void prune();
    void close();
    bool replaced() const;
    void set_aside(const std::string& reason);
    void failed(const std::exception& e);
    void warn(const std::string& line);
    std::string shown() const;

    const std::string path_;
    std::mutex mutex_;  // guards what follows
    std::unique_ptr<platform::SqliteDatabase> db_;
    std::unique_ptr<Statements> statements_;
    dev_t device_ = 0;  // the file opened, to see it replaced
    ino_t inode_ = 0;
    bool writable_ = false;
    bool suspended_ = false;  // failed during this file: not used until the next
    bool pruned_ = false;
    std::string last_warning_;  // not repeated while nothing changes
    std::vector<std::string> warnings_;
};

}  // namespace memory
