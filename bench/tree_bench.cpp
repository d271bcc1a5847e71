// What watching a tree costs (--recursive), and one walk of --rescan, on a local disk:
//   tree_bench [FOLDER]    (a scratch folder under FOLDER, /tmp by default, removed after)
// Two trees: 1,000 folders holding 10,000 files (a library), and 20,000 empty folders.
// Prints the time to start watching (the walk that watches every folder and notes
// its files), the memory the process gained by it (the kernel's own for the
// watches is not counted), and the median of 5 walks of --rescan.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dir_watcher.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Nothing : public platform::WatchHandler {
public:
    void on_created(const std::string&, bool) override {}
    bool wants(const std::string& name, bool is_directory) const override {
        return !is_directory && name.ends_with(".srt");
    }
};

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// `shows` folders of `seasons` folders each, `files` files in every season.
struct Shape {
    int shows;
    int seasons;
    int files;
};

void make_tree(const fs::path& top, Shape shape) {
    const auto [shows, seasons, files] = shape;
    for (int show = 0; show < shows; ++show)
        for (int season = 0; season < seasons; ++season) {
            const fs::path folder = top / ("Show " + std::to_string(show)) / ("Season " + std::to_string(season));
            fs::create_directories(folder);
            for (int file = 0; file < files; ++file)
                std::ofstream(folder / ("Episode " + std::to_string(file) + ".en.srt")) << "1\n";
        }
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void measure(const char* what, const fs::path& top) {
    Nothing handler;
    const long before = resident_kib();
    const auto start = Clock::now();
    platform::DirWatcher watcher(top.string(), handler, platform::ExistingFiles::left_alone,
                                 std::chrono::milliseconds(0), platform::DirWatcher::kSettleTime, {},
                                 platform::TreeOptions{.recursive = true});
    const double start_ms = ms_since(start);
    const long gained = resident_kib() - before;
    std::vector<double> walks;
    for (int i = 0; i < 5; ++i) {
        const auto walk = Clock::now();
        watcher.walk_before_start();
        walks.push_back(ms_since(walk));
    }
    std::sort(walks.begin(), walks.end());
    std::printf("%-36s %6zu folders watched  start %8.1f ms  memory +%6ld KiB  one --rescan walk %7.1f ms\n", what,
                watcher.watched(), start_ms, gained, walks[2]);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path scratch = fs::path(argc > 1 ? argv[1] : "/tmp") / ("tree_bench-" + std::to_string(::getpid()));
    make_tree(scratch / "library",
              {.shows = 100, .seasons = 9, .files = 10});  // 1 + 100 + 900 folders, 9,000 files in the seasons...
    for (int show = 0; show < 100; ++show)                 // ...and 10 more in each show's folder: 10,000 in all
        for (int file = 0; file < 10; ++file)
            std::ofstream(scratch / "library" / ("Show " + std::to_string(show)) /
                          ("Extra " + std::to_string(file) + ".srt"))
                << "1\n";
    make_tree(scratch / "folders", {.shows = 200, .seasons = 100, .files = 0});  // 1 + 200 + 20,000 folders
    measure("10,000 files in 1,000 folders", scratch / "library");
    measure("20,000 folders", scratch / "folders");
    fs::remove_all(scratch);
}
