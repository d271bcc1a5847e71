/*
 * Opening a database makes its missing folders and file, connects, and turns to an immutable
 * connection when a read-only one cannot be read. Statements are compiled on that connection,
 * bound, stepped row by row, and reset before another run. Failures become a SqliteError that
 * holds SQLite's code and a French reason chosen from it. Statements keep the database's raw
 * connection, so they are to be run only while the database object lives.
 */
#include "platform/sqlite.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/paths.hpp"
#include "platform/system_error_text.hpp"
#include "utf8/ascii.hpp"

namespace platform {

namespace {

// The system's reason, in the user's language, when SQLite knows one.
std::string system_reason(sqlite3* db) {
    const int error = db ? sqlite3_system_errno(db) : 0;
    return error == 0 ? "" : std::string(" : ") + system_error_text(error);
}

// SQLite's failures, in one table of French reasons.
std::string reason(int code, sqlite3* db) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE, 778, is 3 * 256 +
    // 10, and 10 is SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "verrouillée trop longtemps par un autre programme";
        case SQLITE_FULL:
            return "disque plein";
        case SQLITE_READONLY:
            return "en lecture seule";
        case SQLITE_CANTOPEN:
            return "impossible d'ouvrir le fichier" + system_reason(db);
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return "accès refusé";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return "fichier endommagé, ou qui n'est pas une base SQLite";
        case SQLITE_IOERR:
            return "erreur de lecture ou d'écriture" + system_reason(db);
        case SQLITE_NOMEM:
            return "mémoire insuffisante";
        default:
            return std::string("erreur de SQLite : ") + sqlite3_errstr(code);
    }
}

[[noreturn]] void fail(int code, sqlite3* db) { throw SqliteError(code, reason(code, db)); }

void check(int code, sqlite3* db) {
    // The connection may hold a more precise code than the one returned; without a connection,
    // `code` stands.
    if (code != SQLITE_OK) fail(db ? sqlite3_extended_errcode(db) : code, db);
}

// The folders of `path` that are missing, made from the top down, owner only.
void make_folders(const std::string& path) {
    const std::string folder = folder_of(path);
    // Ends the recursion at the root or at a bare name. With only "/a" there, "/a/b/c.db" recurses
    // on "/a/b", which finds "/a" and returns; then "/a/b" is made.
    if (folder == path || folder == "." || folder == "/") return;
    struct stat seen {};
    if (::stat(folder.c_str(), &seen) == 0) return;
    make_folders(folder);
    // EEXIST is accepted: another process may make the folder between the stat and this call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw SqliteError(SQLITE_CANTOPEN,
                          "impossible de créer le dossier " + folder + " : " + system_error_text(errno));
}

// A missing file is made here, so that it is readable by its owner only;
// SQLite gives its journals the same permissions.
void create_if_missing(const std::string& path) {
    make_folders(path);
    // O_EXCL leaves an existing database unopened: closing a second descriptor on it would drop
    // the POSIX locks this process holds on it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST)
        throw SqliteError(SQLITE_CANTOPEN, "impossible de créer le fichier : " + std::string(system_error_text(errno)));
}

}  // namespace

bool SqliteError::damaged() const {
    // Masked so that the extended variants count too: SQLITE_CORRUPT_VTAB, 267, is 256 + 11.
    const int primary = code_ & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool SqliteError::busy() const {
    const int primary = code_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
    // The length is passed, so `sql` needs no final NUL; only its first statement is compiled.
    check(sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr), db);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

// Once stepped, a statement refuses new bindings until reset().
SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), db_);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t number) {
    check(sqlite3_bind_int64(statement_, index, number), db_);
    return *this;
}

bool SqliteStatement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    sqlite3_reset(statement_);  // ends the statement's transaction, if it began one
    // The reset reports the failed step's error again, so the connection still holds its code
    // here.
    fail(sqlite3_extended_errcode(db_), db_);
}

std::string SqliteStatement::text(int column) const {
    // Asked for before the size, since this call may convert the value. NULL and a zero-length
    // blob give a null pointer, hence the empty string below.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

std::int64_t SqliteStatement::number(int column) const { return sqlite3_column_int64(statement_, column); }

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    // A reset alone keeps the old bindings; once cleared, a parameter that is not bound again is
    // NULL.
    sqlite3_clear_bindings(statement_);
}

namespace {

sqlite3* open_connection(const std::string& name, int flags) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (opened != SQLITE_OK) {
        // A failed open usually still yields a handle to close; the error is built first because
        // it reads that handle.
        const SqliteError error(db ? sqlite3_extended_errcode(db) : opened, reason(opened, db));
        sqlite3_close(db);
        throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

// "file:" and the path, escaped as a URI.
std::string file_uri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (utf8::ascii::is_letter_or_digit(c) || std::strchr("/-._~", c)) {
            uri += c;
        } else {
            char escaped[4];
            // Unsigned, so that "é" gives "%C3%A9" and not a sign-extended number; a "?" becomes
            // "%3F" and cannot begin the URI's query.
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri;
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, std::chrono::milliseconds busy_limit) {
    create_if_missing(path);
    db_ = open_connection(path, SQLITE_OPEN_READWRITE);
    // A WAL file on a read-only file system, without the shared-memory file
    // beside it, can only be read as a file that nothing changes.
    if (read_only() &&
        sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_CANTOPEN) {
        sqlite3_close(db_);
        db_ = nullptr;
        db_ = open_connection(file_uri(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    }
    // Set last, so that it applies to whichever connection was kept.
    sqlite3_busy_timeout(db_, static_cast<int>(busy_limit.count()));
}

// Unlike sqlite3_close, this waits for statements not yet finalized, so one from prepare() may be
// destroyed after the database.
SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

void SqliteDatabase::execute(const std::string& sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    // SQLite's own message is dropped, since reason() works from the code.
    sqlite3_free(message);
    if (code != SQLITE_OK) fail(sqlite3_extended_errcode(db_), db_);
}

std::int64_t SqliteDatabase::value(const std::string& sql) {
    SqliteStatement statement(db_, sql);
    return statement.step() ? statement.number(0) : 0;
}

std::unique_ptr<SqliteStatement> SqliteDatabase::prepare(std::string_view sql) {
    return std::make_unique<SqliteStatement>(db_, sql);
}

void SqliteDatabase::set_busy_limit(std::chrono::milliseconds limit) {
    sqlite3_busy_timeout(db_, static_cast<int>(limit.count()));
}

bool SqliteDatabase::read_only() const { return sqlite3_db_readonly(db_, "main") == 1; }

}  // namespace platform
