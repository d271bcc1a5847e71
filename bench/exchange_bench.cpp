// The exchange end to end: the real binary against a fake server on 127.0.0.1,
// next to a plain script that posts every cue on a new connection. Prints a table.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "tests/support/fake_server.hpp"
#include "tests/support/files.hpp"
#include "tests/support/libretranslate_server.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::FakeLibreTrad;

// What one run of the program gave. wall, cpu and requests cover the second file alone, while
// peak_kib covers the life of the process. connections is filled by run_binary and stays 0 when
// run_binary_at is called directly.
struct Figures {
    double wall = 0;  // seconds, from the file's arrival to its time report
    double cpu = 0;   // seconds of the program's CPU over the same span
    std::size_t requests = 0;
    std::size_t connections = 0;
    long idle_kib = 0;     // resident size once a first small file is done
    long peak_kib = 0;     // the process's high-water mark
    bool refused = false;  // the file failed instead (its line on standard error)
};

// All cues share one timing, but the number in the text makes each text different, so no answer
// can serve two cues. With 40 text bytes, cue 1 takes 2 + 30 + 46 + 2 = 80 bytes.
std::string make_file(int cues, std::size_t text_bytes) {
    std::string text;
    const std::string line(text_bytes, 'x');
    for (int i = 1; i <= cues; ++i)
        text += std::to_string(i) + "\n00:01:02,345 --> 00:01:04,567\nCue " + std::to_string(i) + " " + line + "\n\n";
    return text;
}

// User and system time of a process so far, from Linux's /proc. The process must still be running;
// callers take the difference of two readings.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the command name in parentheses, which may itself hold spaces or
    // parentheses. Starting two characters after the last ')' lands on field 3 whatever the name
    // is.
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string skip;
    // Steps over fields 3 to 13, so the next two read are 14 and 15, the user and system time in
    // clock ticks.
    for (int i = 3; i <= 13; ++i) fields >> skip;
    long user = 0, system = 0;
    fields >> user >> system;
    // At 100 ticks a second, 37 ticks are 0.37 s. One tick is then 10 ms, or 5 us a cue over 2000
    // cues, which bounds how fine the CPU figures can be.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Runs the binary against `url`, lets it translate a small file, then `content`,
// and measures the second. `requests`: the requests the server has had so far.
Figures run_binary_at(const std::string& url, const std::function<std::size_t()>& requests, const std::string& content,
                      const std::vector<std::string>& extra, const std::string& name = "big.srt") {
    // Declared before the program, so they are destroyed after it and the folders outlast the
    // process that uses them.
    test_support::TempDir watch, out, staging;
    std::vector<std::string> args = {"--watch_folder",      watch.path().string(),
                                     "--output_folder",     out.path().string(),
                                     "--libretrad_api_url", url,
                                     "--source_lang",       "en",
                                     "--target_lang",       "fr"};
    // The options under test are added after the common ones.
    args.insert(args.end(), extra.begin(), extra.end());
    test_support::Program program(args);
    // No file is put in the watched folder until the program says it is watching.
    if (!program.wait_until_watching()) throw std::runtime_error("the program did not start: " + program.err());

    Figures f;
    // Files are written in the staging folder and then renamed into the watched one, so the
    // program never sees one half written.
    test_support::write_file(staging / "first.srt", make_file(3, 10));
    std::filesystem::rename(staging / "first.srt", watch / "first.srt");
    // The small first file takes the start-up work out of the measurement: what is timed
    // afterwards is a program that has already translated once.
    if (!program.wait_for_stdout("Traduction de", 60s)) throw std::runtime_error("no first file: " + program.err());
    std::this_thread::sleep_for(100ms);
    // VmRSS is the resident size at this moment, read between the two files while the program has
    // nothing to translate.
    f.idle_kib = test_support::status_kib(program.pid(), "VmRSS");

    test_support::write_file(staging / name, content);
    // The counters are read after the big file is on disk and just before it is moved, so neither
    // writing it nor the first file's requests are counted.
    const std::size_t before_requests = requests();
    const double cpu_before = cpu_seconds(program.pid());
    const auto start = Clock::now();
    std::filesystem::rename(staging / name, watch / name);  // arrives whole, at once
    // The first file's report is already on standard output, hence the wait for a second one.
    // Waiting in slices of 50 ms leaves room to look for a failure and for the 900 s limit between
    // them.
    for (const auto deadline = start + 900s; !program.wait_for_stdout("Traduction de", 50ms, 2);) {
        // A file that fails brings no second report, so without this look at standard error the
        // loop would run to its deadline. The other figures are still taken for a refused file.
        f.refused = program.err().find("Échec de la traduction") != std::string::npos;
        if (f.refused) break;
        if (Clock::now() > deadline) throw std::runtime_error("no report: " + program.err());
    }
    f.wall = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpu = cpu_seconds(program.pid()) - cpu_before;
    // VmHWM is the highest resident size since the process started. It has to be read before the
    // interrupt, since /proc no longer has it once the process is gone.
    f.peak_kib = test_support::status_kib(program.pid(), "VmHWM");
    f.requests = requests() - before_requests;
    program.interrupt();
    program.wait_exit(60s);
    return f;
}

// Adds the count of connections to run_binary_at, which needs the fake server's log of requests
// and not just their number.
Figures run_binary(FakeLibreTrad& server, const std::string& content, const std::vector<std::string>& extra = {},
                   const std::string& name = "big.srt") {
    const std::size_t before = server.requests().size();
    Figures f = run_binary_at(
        server.url(), [&server] { return server.requests().size(); }, content, extra, name);
    const auto requests = server.requests();
    // Connections open at the same time from one client to one server differ in their client port,
    // so the distinct ports stand for the connections.
    std::set<int> ports;
    // The log also holds the first small file and any earlier run on this server. The last
    // f.requests entries are the measured file's: with 2003 logged and 2000 measured, it starts at
    // index 3.
    for (std::size_t i = requests.size() - f.requests; i < requests.size(); ++i) ports.insert(requests[i].remote_port);
    f.connections = before <= requests.size() ? ports.size() : 0;
    return f;
}

// Texts a request against a server that costs 4 ms a request and 0.25 ms a text
// (the model's batch), one request at a time and 4 at once.
void batches(int cues, const std::string& file) {
    // The two costs set here are the ones the ideal below is worked out from, so they must change
    // together.
    test_support::LibreTranslateOptions options;
    options.request_cost = 4ms;
    options.text_cost = 250us;
    test_support::LibreTranslateServer server(options);
    const auto count = [&server] { return server.translate_requests(); };
    std::printf("%-58s %12s %12s\n", "4 ms a request + 0.25 ms a text", "wall", "ideal");
    double one_by_one = 0;
    double ratio_32 = 0;
    // The run with one request at a time and one text a request comes first, because each later
    // row divides its wall time by that one.
    for (const int parallel : {1, 4}) {
        for (const int batch : {1, 8, 32, 128}) {
            const Figures f =
                run_binary_at(server.url(), count, file,
                              {"--batch_size", std::to_string(batch), "--parallel_requests", std::to_string(parallel)});
            // The server's own cost, shared among the parallel requests. For 2000 cues in 63
            // requests it is 63 × 4 ms + 2000 × 0.25 ms = 0.752 s one at a time, and 0.188 s with
            // 4 at once.
            const double ideal = (static_cast<double>(f.requests) * 4e-3 + cues * 0.25e-3) / parallel;
            if (batch == 1 && parallel == 1) one_by_one = f.wall;
            if (batch == 32 && parallel == 1) ratio_32 = f.wall / ideal;
            char label[96];
            std::snprintf(label, sizeof label, "--batch_size %d --parallel_requests %d: %zu requests", batch, parallel,
                          f.requests);
            std::printf("%-58s %10.2f s %10.2f s   %5.2fx faster, %4.2fx ideal, CPU %5.1f us/cue\n", label, f.wall,
                        ideal, one_by_one / f.wall, f.wall / ideal, f.cpu / cues * 1e6);
        }
    }
    std::printf("%-58s %11.2fx %12s\n", "--batch_size 32, one at a time: over the ideal", ratio_32, "<= 1.3x");
}

// The plain script, timed by itself.
double run_baseline(FakeLibreTrad& server, const std::string& content, double& cpu) {
    // The script reads the same content from a file of its own and is given the same server.
    test_support::TempDir dir;
    test_support::write_file(dir / "in.srt", content);
    const std::string command =
        "python3 " + std::string(BENCH_DIR) + "/baseline_urllib.py " + server.url() + " " + (dir / "in.srt") + " en fr";
    FILE* pipe = ::popen(command.c_str(), "r");
    int cues = 0;
    double wall = 0;
    // The script prints its cue count, wall seconds and CPU seconds. The time is thus the one it
    // took itself, not that of popen, and `cpu` is written straight into the caller's variable.
    // Fewer than three numbers count as a failure.
    if (pipe == nullptr || std::fscanf(pipe, "%d %lf %lf", &cues, &wall, &cpu) != 3)
        throw std::runtime_error("baseline failed");
    ::pclose(pipe);
    return wall;
}

// Answers `latency` after the request came in. Sleeping alone overshoots by a
// fraction of a millisecond on a virtual machine; the last millisecond is spun.
void respond_after(FakeLibreTrad& server, std::chrono::milliseconds latency) {
    server.respond_with([latency](const httplib::Request& request, httplib::Response& response) {
        // The deadline is set on entry, so the time spent waking up is part of the latency and not
        // added to it.
        const auto deadline = Clock::now() + latency;
        // With 20 ms the thread sleeps until 19 ms and spins for the rest. The spinning costs the
        // bench CPU time, but not the program, whose CPU is read from its own /proc entry.
        std::this_thread::sleep_until(deadline - 1ms);
        while (Clock::now() < deadline) {
        }
        FakeLibreTrad::translate_with_prefix(request, response);
    });
}

}  // namespace

// A film of `cues` cues of about 40 bytes of text each, in a format: "srt", "vtt" or "ass".
std::string make_film(const std::string& format, int cues) {
    // The SRT film is make_file with 40 bytes of filler; the two other formats get the same texts
    // with their own header and timing.
    if (format == "srt") return make_file(cues, 40);
    const std::string line(40, 'x');
    std::string text = format == "vtt" ? "WEBVTT\n\n"
                                       : "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, "
                                         "Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    // A WebVTT cue ends with a blank line, while an ASS cue is a single line. Its text comes after
    // nine commas, one for each field that the Format line names before Text; Name and Effect are
    // left empty.
    for (int i = 1; i <= cues; ++i)
        text += format == "vtt"
                    ? "00:01:02.345 --> 00:01:04.567\nCue " + std::to_string(i) + " " + line + "\n\n"
                    : "Dialogue: 0,0:01:02.34,0:01:04.56,Default,,0,0,0,,Cue " + std::to_string(i) + " " + line + "\n";
    return text;
}

// One cue of `bytes` bytes of words, the rest of the file around it as the format has it.
std::string make_single_cue(const std::string& format, std::size_t bytes) {
    // Adds whole words of six bytes until the size is reached, so it can pass `bytes` by up to
    // five: 10 asked for gives 12, while 12 MiB comes out exact.
    std::string words;
    words.reserve(bytes);
    while (words.size() < bytes) words += "words ";
    if (format == "srt") return "1\n00:00:01,000 --> 00:00:02,000\n" + words + "\n";
    if (format == "vtt") return "WEBVTT\n\n00:01.000 --> 00:02.000\n" + words + "\n";
    return "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
           "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,," +
           words + "\n";
}

// `cues` cues without text, as a damaged or hostile file has them: timing lines and blank lines alone.
std::string make_empty_cues(const std::string& format, int cues) {
    // Only the header differs in kind: SRT has none, WebVTT its signature, ASS the section and
    // Format line that say where a Dialogue line's fields are.
    std::string text =
        format == "srt" ? ""
        : format == "vtt"
            ? "WEBVTT\n\n"
            : "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    const std::string cue = format == "srt"   ? "00:01:02,345 --> 00:01:04,567\n\n"
                            : format == "vtt" ? "00:01:02.345 --> 00:01:04.567\n\n"
                                              : "Dialogue: 0,0:01:02.34,0:01:04.56,Default,,0,0,0,,\n";
    // The parentheses matter: + binds tighter than ?:, so without them the cue would join only the
    // second branch and an SRT file would be numbers without timing lines. A million SRT cues make
    // about 36.1 MiB.
    for (int i = 1; i <= cues; ++i) text += (format == "srt" ? std::to_string(i) + "\n" : std::string()) + cue;
    return text;
}

// Peaks against the bound that every format keeps to: 3 times the file plus 16 MiB.
void bound() {
    FakeLibreTrad server(0, true);
    // BENCH_FILM_CUES changes the length of the films only; the single cue and the cues without
    // text keep their sizes.
    const int cues = std::getenv("BENCH_FILM_CUES") != nullptr ? std::atoi(std::getenv("BENCH_FILM_CUES")) : 113000;
    const auto row = [](const std::string& what, const std::string& content, const Figures& f) {
        const double mib = static_cast<double>(content.size()) / (1024 * 1024);
        // For the single cue of 12 MiB the limit is 3 × 12 + 16 = 52 MiB. The fixed part covers
        // what the process needs however small the file is.
        const double limit = 3 * mib + 16;
        const double peak = static_cast<double>(f.peak_kib) / 1024.0;
        // A refused file is marked as such whatever its peak, which is still printed beside the
        // limit.
        std::printf("%-46s %6.1f MiB %8.1f MiB %8.1f MiB %5.2fx %s\n", what.c_str(), mib, peak, limit, peak / mib,
                    f.refused ? "refused" : (peak <= limit ? "within" : "OVER"));
    };
    std::printf("%-46s %10s %12s %12s %6s\n", "peak resident size", "file", "peak", "3x+16 MiB", "peak/file");
    // Each row starts a new process, so a high peak from one file cannot carry over to the next.
    // The file's extension tells the program its format, and --formats lets all three in.
    for (const std::string format : {"srt", "vtt", "ass"}) {
        const std::string single = make_single_cue(format, 12 << 20);
        row("one cue of 12 MiB, ." + format, single,
            run_binary(server, single, {"--formats", "srt,vtt,ass"}, "single." + format));
        const std::string film = make_film(format, cues);
        row("film of " + std::to_string(cues) + " cues, ." + format, film,
            run_binary(server, film, {"--formats", "srt,vtt,ass"}, "film." + format));
        const std::string empty = make_empty_cues(format, 1000000);
        row("1,000,000 cues without text, ." + format, empty,
            run_binary(server, empty, {"--formats", "srt,vtt,ass"}, "empty." + format));
    }
}

// The resident size idle, and its peak over a file of about 50 MB.
void peak_over_big_file() {
    FakeLibreTrad server(0, true);
    // A cue with a five-digit number takes 1048 bytes, so 50,000 of them come to just under 50
    // MiB.
    const std::string big = make_file(50000, 1000);  // about 50 MB
    const Figures memory = run_binary(server, big, {"--parallel_requests", "4"});
    const double mib = static_cast<double>(big.size()) / (1024 * 1024);
    std::printf("%-58s %8.1f MiB %12s\n", "resident size idle, after a first file", memory.idle_kib / 1024.0,
                "<= 16 MiB");
    std::printf("%-58s %8.1f MiB\n", "file of 50,000 cues: size", mib);
    std::printf("%-58s %8.1f MiB %12s\n", "peak resident size while translating it", memory.peak_kib / 1024.0,
                "<= 4x file");
    std::printf("%-58s %11.2fx\n", "peak over file size", memory.peak_kib / 1024.0 / mib);
    std::printf("%-58s %10.2f s\n", "its translation, 4 requests at once, server at once", memory.wall);
}

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // Without an argument every section runs. A name that matches none leaves only the heading.
    const auto section = [&only](const char* name) { return only.empty() || only == name; };
    // BENCH_CUES changes the length of the file that the sections share; "bound" and "memory" make
    // their own files.
    const int kCues = std::getenv("BENCH_CUES") != nullptr ? std::atoi(std::getenv("BENCH_CUES")) : 2000;
    const std::string file = make_file(kCues, 40);
    std::printf("%-58s %12s %12s\n", ("exchange, " + std::to_string(kCues) + " cues").c_str(), "figure", "target");

    if (section("once")) {
        // The program and the plain script get the same server and the same file, so the
        // difference between them lies in the client.
        FakeLibreTrad server(0, /*no_delay=*/true);
        const Figures ours = run_binary(server, file);
        double baseline_cpu = 0;
        const double baseline = run_baseline(server, file, baseline_cpu);
        std::printf("%-58s %9.1f us %12s\n", "server at once: program CPU per cue", ours.cpu / kCues * 1e6,
                    "<= 100 us");
        std::printf("%-58s %9.1f us\n", "server at once: wall time per cue", ours.wall / kCues * 1e6);
        std::printf("%-58s %12zu %12s\n", "server at once: TCP connections opened", ours.connections, "1");
        std::printf("%-58s %9.1f us\n", "baseline (urllib, new connection each): wall per cue", baseline / kCues * 1e6);
        std::printf("%-58s %9.1f us\n", "baseline: its own CPU per cue", baseline_cpu / kCues * 1e6);
        std::printf("%-58s %11.1fx %12s\n", "speed-up per cue over the baseline", baseline / ours.wall, ">= 5x");
    }
    if (section("remember")) {
        FakeLibreTrad server(0, true);
        // Outside run_binary, whose own folders last for one run, so that the database is still
        // there for the third run.
        test_support::TempDir state;
        const std::string memory = state / "memory.sqlite";
        // The order matters: the second run starts with no database and writes every answer, and
        // the third finds them. The small first file has 10 filler bytes where this one has 40, so
        // its answers cannot stand in for any of these.
        const Figures none = run_binary(server, file);
        const Figures writing = run_binary(server, file, {"--memory", memory});
        const Figures reading = run_binary(server, file, {"--memory", memory});
        std::printf("%-58s %9.1f us\n", "server at once, no memory: program CPU per cue", none.cpu / kCues * 1e6);
        std::printf("%-58s %9.1f us\n", "--memory, every answer written: program CPU per cue",
                    writing.cpu / kCues * 1e6);
        std::printf("%-58s %9.1f us\n", "--memory, every answer found: program CPU per cue", reading.cpu / kCues * 1e6);
        std::printf("%-58s %9.1f us\n", "no memory: wall per cue", none.wall / kCues * 1e6);
        std::printf("%-58s %9.1f us\n", "--memory, every answer written: wall per cue", writing.wall / kCues * 1e6);
        std::printf("%-58s %9.1f us\n", "--memory, every answer found: wall per cue", reading.wall / kCues * 1e6);
        std::printf("%-58s %12zu %12s\n", "--memory, every answer found: requests", reading.requests, "0");
    }
    if (section("split")) {
        // The same file as in "once", with no_delay false instead of true, so the two wall times
        // per cue can be set side by side.
        FakeLibreTrad server(0, /*no_delay=*/false);
        const Figures split = run_binary(server, file);
        std::printf("%-58s %9.1f us\n", "server writing headers and body apart: wall per cue",
                    split.wall / kCues * 1e6);
    }
    if (section("latency")) {
        FakeLibreTrad server(0, true);
        // The delay must be in place before the first run, as both runs use this server.
        respond_after(server, 20ms);
        const Figures sequential = run_binary(server, file);
        const Figures parallel = run_binary(server, file, {"--parallel_requests", "4"});
        // The ideal is 2000 cues × 20 ms = 40 s, and the target adds 2 percent. Both are fixed
        // text that goes with the default number of cues.
        std::printf("%-58s %10.2f s %12s\n", "20 ms server, one at a time: wall (ideal 40.00 s)", sequential.wall,
                    "<= 40.80 s");
        std::printf("%-58s %10.2f s\n", "20 ms server, --parallel_requests 4: wall", parallel.wall);
        std::printf("%-58s %11.2fx %12s\n", "speed-up of --parallel_requests 4", sequential.wall / parallel.wall,
                    ">= 3.5x");
        std::printf("%-58s %12zu %12s\n", "--parallel_requests 4: TCP connections opened", parallel.connections, "4");
    }
    if (section("batches")) batches(kCues, file);
    if (section("bound")) bound();
    // This section is about resident size; the --memory option is measured in "remember".
    if (section("memory")) peak_over_big_file();
    // A missed target does not change the exit status: figures and targets are only printed side
    // by side. A run that cannot be measured throws, and nothing here catches it.
    return 0;
}
