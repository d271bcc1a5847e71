/*
 * Opens a SQLite file on a connection of its own, either to run one statement and hand back a
 * single value, or to hold an exclusive transaction on it. sql_value opens and closes its
 * connection within the call and reports failures by throwing. HeldLock keeps its connection for
 * its lifetime and reports failure through held().
 */
#include "tests/support/database.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace test_support {

std::string sql_value(const std::string& path, const std::string& statement) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        // sqlite3_open can hand back a handle even when it fails, and that handle must be closed
        // too.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    // A lock held by another connection is waited for up to 5 seconds before the statement fails
    // as busy.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, statement.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        // Copied before the close, because the message belongs to the connection.
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(statement + ": " + why);
    }
    std::string first;
    const int code = sqlite3_step(prepared);
    // An SQL NULL gives a null pointer here, so it comes back as "", the same as no row.
    if (code == SQLITE_ROW && sqlite3_column_text(prepared, 0))
        first = reinterpret_cast<const char*>(sqlite3_column_text(prepared, 0));
    sqlite3_finalize(prepared);
    sqlite3_close(db);
    if (code != SQLITE_ROW && code != SQLITE_DONE) throw std::runtime_error(statement + ": " + sqlite3_errstr(code));
    return first;
}

HeldLock::HeldLock(const std::string& path) {
    // No busy timeout is set, so a file already locked leaves held_ false at once instead of
    // waiting.
    if (sqlite3_open(path.c_str(), &db_) == SQLITE_OK)
        held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

HeldLock::~HeldLock() {
    release();
    sqlite3_close(db_);
}

// Can be called again, as the destructor does: held_ keeps the rollback from running twice.
void HeldLock::release() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
}

}  // namespace test_support
