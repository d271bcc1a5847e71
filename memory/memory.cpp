#include "memory/memory.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include "markup/tags.hpp"
#include "platform/console.hpp"
#include "platform/system_error_text.hpp"
#include "server/answer_text.hpp"
#include "utf8/utf8.hpp"

namespace memory {

namespace {

// "SRTi": what marks a SQLite file as ours.
constexpr std::int64_t kApplicationId = 0x53525469;
constexpr std::int64_t kSchemaVersion = 1;
constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS translations ("
    " server TEXT NOT NULL,"        // the server's address, as typed
    " source_lang TEXT NOT NULL,"   // as typed
    " target_lang TEXT NOT NULL,"   // as typed
    " tags INTEGER NOT NULL,"       // 1 when the answer keeps its tags (--keep_formatting), else 0
    " text TEXT NOT NULL,"          // as sent: a cue's text, or a sentence's cues joined
    " translation TEXT NOT NULL,"   // the answer once cleaned, before any layout
    " last_used INTEGER NOT NULL,"  // seconds since 1970, when kept or last found
    " PRIMARY KEY (server, source_lang, target_lang, tags, text)) WITHOUT ROWID";

constexpr const char* kKey = "server = ?1 AND source_lang = ?2 AND target_lang = ?3 AND tags = ?4 AND text = ?5";

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The key of an answer, parameters 1 to 5. The reply's clean-up keeps tags with
// --keep_formatting and removes them without: an answer kept one way is not the other's.
platform::SqliteStatement& bind_key(platform::SqliteStatement& statement, const server::ServiceSettings& service,
                                    const std::string& target_lang, std::string_view text) {
    return statement.bind(1, service.url)
        .bind(2, service.source_lang)
        .bind(3, target_lang)
        .bind(4, std::int64_t{service.layout.keep_formatting})
        .bind(5, text);
}

// Something other than this program may have written the file: an answer is
// used only if the reply's reading could have given it for this text.
bool usable(const std::string& translation, std::string_view text, bool keeps_tags) {
    if (utf8::find_invalid(translation)) return false;
    if (!keeps_tags && markup::remove_tags(translation) != translation) return false;
    if (server::clean_text(translation) != translation || server::find_timing_line(translation)) return false;
    if (!translation.empty() && server::shows_only_markup(translation) && !server::shows_only_markup(text))
        return false;
    return !translation.empty() || server::clean_text(markup::remove_tags(text)).empty();
}

std::string timestamp() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool exists(const std::string& path) {
    struct stat seen {};
    return ::lstat(path.c_str(), &seen) == 0;
}

void write_transaction(platform::SqliteDatabase& db, const std::function<void()>& work) {
    db.execute("BEGIN IMMEDIATE");
    try {
        work();
        db.execute("COMMIT");
    } catch (...) {
        try {
            db.execute("ROLLBACK");
        } catch (const platform::SqliteError&) {  // SQLite may have rolled back already
        }
        throw;
    }
}

}  // namespace

struct TranslationMemory::Statements {
    std::unique_ptr<platform::SqliteStatement> find, touch, keep;
};

TranslationMemory::TranslationMemory(std::string path) : path_(std::move(path)) {
    std::lock_guard lock(mutex_);
    open();
}

TranslationMemory::~TranslationMemory() { close(); }

std::string TranslationMemory::shown() const {
    return "srt-inbox : mémoire de traduction " + platform::display_path(path_);
}

void TranslationMemory::warn(const std::string& line) {
    if (line == last_warning_) return;
    last_warning_ = line;
    warnings_.push_back(line);
}

std::vector<std::string> TranslationMemory::take_warnings() {
    std::lock_guard lock(mutex_);
    return std::exchange(warnings_, {});
}

void TranslationMemory::close() {
    statements_.reset();
    db_.reset();
}

// Another file was put in place of ours: the journal beside it is still ours,
// and whoever opens the new file would play it into that. It is emptied first.
void TranslationMemory::forget_replaced() {
    try {
        db_->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const platform::SqliteError&) {
    }
    close();
}

bool TranslationMemory::replaced() const {
    struct stat seen {};
    return ::stat(path_.c_str(), &seen) != 0 || seen.st_dev != device_ || seen.st_ino != inode_;
}

void TranslationMemory::open() {
    close();
    try {
        db_ = std::make_unique<platform::SqliteDatabase>(path_, kBusyLimit);
        struct stat seen {};
        if (::stat(path_.c_str(), &seen) == 0) {
            device_ = seen.st_dev;
            inode_ = seen.st_ino;
        }
        set_up(!pruned_);
    } catch (const platform::SqliteError& e) {
        close();
        if (e.damaged()) return set_aside(e.what());
        warn(shown() + " inutilisable (" + e.what() + ") : traduction sans mémoire, nouvel essai au fichier suivant.");
    }
}

// Checks that the file is a memory of ours (or empty), makes it one, and prepares the statements.
void TranslationMemory::set_up(bool first) {
    // The first read of the file: one that is not a database fails here.
    const std::int64_t tables = db_->value("SELECT count(*) FROM sqlite_master");
    const std::int64_t id = db_->value("PRAGMA application_id");
    if (tables > 0 && id != kApplicationId)
        throw platform::SqliteError(SQLITE_ERROR,
                                    "ce fichier SQLite n'est pas une mémoire de srt-inbox ; il est laissé tel quel");
    if (db_->value("PRAGMA user_version") > kSchemaVersion)
        throw platform::SqliteError(SQLITE_ERROR, "faite par une version plus récente de srt-inbox");
    if (first) {
        auto check = db_->prepare("PRAGMA quick_check(1)");
        if (check->step() && check->text(0) != "ok") throw platform::SqliteError(SQLITE_CORRUPT, "fichier endommagé");
    }
    writable_ = !db_->read_only();
    if (writable_) {
        db_->execute("PRAGMA journal_mode = WAL");
        db_->execute("PRAGMA synchronous = NORMAL");  // a kill loses nothing; a power cut, the last answers at most
        db_->execute("PRAGMA journal_size_limit = 4194304");  // the WAL file, once checkpointed, back to 4 MiB at most
        if (tables == 0) db_->execute("PRAGMA auto_vacuum = INCREMENTAL");
        // A memory already made needs no write here: another process may hold the lock for a while.
        if (tables == 0 || db_->value("PRAGMA user_version") < kSchemaVersion)
            write_transaction(*db_, [&] {
                db_->execute(kSchema);
                db_->execute("PRAGMA application_id = " + std::to_string(kApplicationId));
                db_->execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
            });
    } else if (tables == 0) {
        throw platform::SqliteError(SQLITE_READONLY, "en lecture seule, et vide");
    } else {
        warn(shown() + " en lecture seule : elle sert, mais les nouvelles traductions n'y sont pas gardées.");
    }
    statements_ = std::make_unique<Statements>();
    statements_->find = db_->prepare(std::string("SELECT translation, last_used FROM translations WHERE ") + kKey);
    if (writable_) {
        statements_->touch = db_->prepare(std::string("UPDATE translations SET last_used = ?6 WHERE ") + kKey);
        statements_->keep = db_->prepare(
            "INSERT INTO translations (server, source_lang, target_lang, tags, text, translation, last_used)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT DO UPDATE"
            " SET translation = excluded.translation, last_used = excluded.last_used");
        if (first) prune();
    }
    pruned_ = true;
    if (writable_) last_warning_.clear();
}

// Entries unused for kKeptDays go; the pages they held go back to the system.
// Another process holding the lock puts that off to the next start, without a wait.
void TranslationMemory::prune() {
    db_->set_busy_limit(std::chrono::milliseconds(0));  // the start is not held up for it
    try {
        // An entry dated after tomorrow (a clock set wrong once) would never go otherwise.
        auto remove = db_->prepare("DELETE FROM translations WHERE last_used < ?1 OR last_used > ?2");
        remove->bind(1, now() - kKeptDays * kDay).bind(2, now() + kDay).step();
        db_->execute("PRAGMA incremental_vacuum");
        db_->set_busy_limit(kBusyLimit);
    } catch (const platform::SqliteError& e) {
        db_->set_busy_limit(kBusyLimit);
        if (e.damaged()) throw;
        if (!e.busy()) warn(shown() + " : les entrées anciennes n'ont pas pu être supprimées (" + e.what() + ").");
    }
}

// A damaged file is kept for whoever wants to look into it, and a new memory started in its place.
void TranslationMemory::set_aside(const std::string& reason) {
    std::string aside = path_ + ".endommagee-" + timestamp();
    for (int n = 2; exists(aside) && n < 100; ++n)
        aside = path_ + ".endommagee-" + timestamp() + "-" + std::to_string(n);
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        warn(shown() + " endommagée (" + reason + ") et impossible à mettre de côté (" +
             platform::system_error_text(errno) + ") : traduction sans mémoire.");
        return;
    }
    // Its journal belongs to it: left here, it would be played into the new memory.
    for (const char* journal : {"-wal", "-journal"}) ::rename((path_ + journal).c_str(), (aside + journal).c_str());
    ::unlink((path_ + "-shm").c_str());
    warn(shown() + " endommagée (" + reason + ") : mise de côté sous " + platform::display_path(aside) +
         " ; une nouvelle mémoire est commencée.");
    pruned_ = false;
    try {
        db_ = std::make_unique<platform::SqliteDatabase>(path_, kBusyLimit);
        set_up(true);
        struct stat seen {};
        if (::stat(path_.c_str(), &seen) == 0) {
            device_ = seen.st_dev;
            inode_ = seen.st_ino;
        }
    } catch (const platform::SqliteError& e) {
        close();
        warn(shown() + " inutilisable (" + e.what() + ") : traduction sans mémoire, nouvel essai au fichier suivant.");
    }
}

// A failure while in use: the rest of the file goes without the memory; a damaged one is replaced at once.
void TranslationMemory::failed(const std::exception& e) {
    const auto* sqlite = dynamic_cast<const platform::SqliteError*>(&e);
    if (sqlite && sqlite->damaged()) {
        close();
        set_aside(e.what());
        return;
    }
    suspended_ = true;
    warn(shown() + " inutilisable (" + e.what() + ") : traduction sans mémoire jusqu'au fichier suivant.");
}

std::vector<std::optional<std::string>> TranslationMemory::recall(const server::ServiceSettings& service,
                                                                  const std::string& target_lang,
                                                                  const std::vector<std::string_view>& texts) {
    std::vector<std::optional<std::string>> found(texts.size());
    std::lock_guard lock(mutex_);
    suspended_ = false;
    if (db_ && replaced()) forget_replaced();
    if (!db_) open();
    if (!db_) return found;
    const std::int64_t time = now();
    std::vector<std::size_t> stale;  // found, and last used more than a day ago
    try {
        platform::SqliteStatement& find = *statements_->find;
        db_->execute("BEGIN");
        for (std::size_t i = 0; i < texts.size(); ++i) {
            bind_key(find, service, target_lang, texts[i]);
            if (find.step() && usable(find.text(0), texts[i], service.layout.keep_formatting)) {
                found[i] = find.text(0);
                if (find.number(1) < time - kDay) stale.push_back(i);
            }
            find.reset();
        }
        db_->execute("COMMIT");
        last_warning_.clear();
        if (writable_ && !stale.empty())
            write_transaction(*db_, [&] {
                platform::SqliteStatement& touch = *statements_->touch;
                for (const std::size_t i : stale) {
                    bind_key(touch, service, target_lang, texts[i]).bind(6, time).step();
                    touch.reset();
                }
            });
    } catch (const std::exception& e) {
        statements_->find->reset();
        if (statements_->touch) statements_->touch->reset();
        try {
            db_->execute("ROLLBACK");
        } catch (const platform::SqliteError&) {
        }
        const auto* sqlite = dynamic_cast<const platform::SqliteError*>(&e);
        if (sqlite && sqlite->damaged()) found.assign(texts.size(), std::nullopt);  // nothing of it is trusted
        failed(e);
    }
    return found;
}

void TranslationMemory::keep(const server::ServiceSettings& service, const std::string& target_lang,
                             std::string_view text, std::string_view translation) {
    std::lock_guard lock(mutex_);
    if (!db_ || suspended_ || !writable_) return;
    if (replaced()) {
        forget_replaced();
        return;
    }
    platform::SqliteStatement& keep = *statements_->keep;
    try {
        bind_key(keep, service, target_lang, text).bind(6, translation).bind(7, now()).step();
        keep.reset();
        last_warning_.clear();
    } catch (const std::exception& e) {
        keep.reset();
        failed(e);
    }
}

}  // namespace memory
