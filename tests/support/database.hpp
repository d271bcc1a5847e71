// A look into a SQLite file from the tests, as another program would.
#pragma once

#include <string>

struct sqlite3;

namespace test_support {

// Runs `statement` on the file and returns the first column of its first row ("" if none).
std::string sql_value(const std::string& path, const std::string& statement);

// Holds the write lock of a SQLite file (BEGIN EXCLUSIVE) until released or destroyed.
class HeldLock {
public:
    explicit HeldLock(const std::string& path);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }
    void release();

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace test_support
