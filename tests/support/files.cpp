/*
 * Gives the tests scratch folders and plain file operations whose reads and writes report failure
 * by throwing, so a broken setup stops the test. A TempDir owns its folder from construction to
 * destruction, and the free functions work on whatever path they are given. Marking an output
 * relies on a file system that accepts user extended attributes.
 */
#include "tests/support/files.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
    // name.
    std::string pattern = (std::filesystem::temp_directory_path() / "srt-inbox-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Without the owner's rights, which a test may have taken away, remove_all could not list or
    // delete the entries. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open or a full disk shows up at this flush; the stream's destructor would swallow
    // it.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void write_output_of(const std::string& source, const std::string& path, const std::string& content) {
    write_file(path, content);
    // The file has to exist before it can carry the attribute, hence the content first.
    if (::setxattr(path.c_str(), "user.srt-inbox.source", source.data(), source.size(), 0) != 0)
        throw std::runtime_error("cannot mark " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool exists(const std::string& path) {
    std::error_code ignored;
    // The link itself is looked at, so a dangling symbolic link still exists.
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

std::set<std::string> list_dir(const std::string& path) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.insert(entry.path().filename().string());
    return names;
}

int count_lines_with(const std::string& text, const std::string& needle) {
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) count += line.find(needle) != std::string::npos;
    return count;
}

void wait_until_older_than_the_clock(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot look at " + path);
    // A tick of the coarse clock is a few milliseconds: a thousand looks are plenty.
    for (int i = 0; i < 1000; ++i) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Strictly later: an equal tick keeps waiting. Nanoseconds count only within the same
        // second.
        if (now.tv_sec > info.st_ctim.tv_sec ||
            (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the clock does not move past " + path);
}

}  // namespace test_support
