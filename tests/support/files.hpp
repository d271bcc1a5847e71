// Temporary folders and small file helpers for the tests.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const std::string& content);
// Writes a file as srt-inbox writes an output: with its mark, which names the input `source`.
void write_output_of(const std::string& source, const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
// The names of the entries of a folder (hidden ones included).
std::set<std::string> list_dir(const std::string& path);
// How many lines of `text` hold `needle`.
int count_lines_with(const std::string& text, const std::string& needle);
// Waits until the file system's coarse clock has gone past the last change of
// `path`: a watch that begins from here on finds it older than itself.
void wait_until_older_than_the_clock(const std::string& path);

}  // namespace test_support
