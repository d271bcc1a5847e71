#include "subtitles/srt_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace subtitles {

namespace {

// The temporary file being written, so that a forced stop can remove it.
std::mutex unfinished_mutex;
std::string unfinished_path;

void set_unfinished(const std::string& path) {
    std::lock_guard lock(unfinished_mutex);
    unfinished_path = path;
}

std::string temporary_path_for(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

[[noreturn]] void fail(const std::string& path, int error) {
    throw SrtWriteError("écriture de " + path + " impossible : " + std::strerror(error));
}

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string format_srt(const std::vector<Subtitle>& subtitles) {
    std::size_t size = 0;
    for (const auto& cue : subtitles) size += cue.index.size() + cue.timestamp.size() + cue.text.size() + 4;
    std::string out;
    out.reserve(size);
    for (const auto& cue : subtitles) {
        out.append(cue.index).push_back('\n');
        out.append(cue.timestamp).push_back('\n');
        out.append(cue.text).append("\n\n");
    }
    return out;
}

void write_srt(const std::vector<Subtitle>& subtitles, const std::string& output_file_path) {
    const std::string data = format_srt(subtitles);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporary_path_for(output_file_path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) fail(output_file_path, errno);
    }
    if (fd < 0) fail(output_file_path, EEXIST);
    set_unfinished(temp);

    bool ok = write_all(fd, data) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), output_file_path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        set_unfinished("");
        fail(output_file_path, error);
    }
    set_unfinished("");
}

void remove_unfinished_output() noexcept {
    std::lock_guard lock(unfinished_mutex);
    if (!unfinished_path.empty()) ::unlink(unfinished_path.c_str());
}

}  // namespace subtitles
