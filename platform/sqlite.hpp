// A thin wrapper of SQLite: one connection, its prepared statements, and its
// failures as exceptions with French reasons.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// What SQLite refused, and why in the user's words ("disque plein",
// "verrouillée par un autre programme"...).
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& reason) : std::runtime_error(reason), code_(code) {}
    int code() const { return code_; }  // SQLite's extended result code
    // The file is damaged, or is not a SQLite database at all.
    bool damaged() const;
    // Another connection held the lock for longer than the busy time limit.
    bool busy() const;

private:
    int code_;
};

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1; the text is copied.
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, std::int64_t number);
    // Runs the statement to its next row: true while a row is there, false once done.
    bool step();
    // Of the current row, from 0. Text is taken as bytes, whatever the file holds.
    std::string text(int column) const;
    std::int64_t number(int column) const;
    // Ready to run again, with new bindings.
    void reset();

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
public:
    // Opens `path` for reading and writing (read only when the file cannot be
    // written), creating it, readable and writable by its owner only, when it
    // is missing, and its missing folders too (owner only). A lock held by another connection is waited for up to
    // `busy_limit` before SqliteError says so. Nothing is read yet: a file
    // that is not a database fails at its first statement.
    SqliteDatabase(const std::string& path, std::chrono::milliseconds busy_limit);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs statements that return nothing worth reading.
    void execute(const std::string& sql);
    // The integer value of a statement that returns one ("PRAGMA user_version").
    std::int64_t value(const std::string& sql);
    std::unique_ptr<SqliteStatement> prepare(std::string_view sql);
    // How long a lock held by another connection is waited for, from now on.
    void set_busy_limit(std::chrono::milliseconds limit);
    // Whether writes will be refused (the file or its folder is read-only).
    bool read_only() const;

private:
    sqlite3* db_ = nullptr;
};

}  // namespace platform
