// The translation memory over real films, without a server: what a look-up and
// a write cost per text, the file's size per film, and the requests it saves
// on a second language and on re-releases whose timings differ.
//   memory_bench FILE.srt...
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "markup/tags.hpp"
#include "memory/memory.hpp"
#include "platform/paths.hpp"
#include "platform/regular_file.hpp"
#include "server/answer_text.hpp"
#include "subtitles/srt_reader.hpp"
#include "translation/job.hpp"
#include "translation/request_plan.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using memory::TranslationMemory;
using translation::RequestPlan;

// Given to both keep and recall, so that the look-ups ask under the same settings the answers were
// stored with; nothing here sends a request to it.
const server::ServiceSettings kService{"http://127.0.0.1:5000/translate", "en", {}};

// The mean over `count` texts. The division is done in double, so a film without a single text
// shows inf or nan in its row instead of stopping the run.
double micros_since(Clock::time_point start, std::size_t count) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / static_cast<double>(count);
}

// Views only, in the order of the plan's requests: the plan, and the cues it may point into, must
// outlive the vector.
std::vector<std::string_view> texts_of(const RequestPlan& plan) {
    std::vector<std::string_view> texts;
    for (const RequestPlan::Request& request : plan.requests) texts.push_back(request.text);
    return texts;
}

// The requests that the memory does not answer.
std::size_t asked(TranslationMemory& memory, const RequestPlan& plan, const std::string& target) {
    std::size_t count = 0;
    for (const auto& found : memory.recall(kService, target, texts_of(plan))) count += found ? 0 : 1;
    return count;
}

// What the fake servers answer, once the reply's clean-up is done.
std::string answer(const std::string& text) { return server::clean_text(markup::remove_tags("FR " + text)); }

// Every answer kept, as the workers keep them: from `threads` threads at once. Microseconds per text.
double keep_all(TranslationMemory& memory, const RequestPlan& plan, const std::string& target, int threads) {
    // The time covers starting and joining the threads and making each answer, not the writes
    // alone.
    const auto start = Clock::now();
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Thread t starts at text t and steps by `threads`: of 4 threads, thread 1 keeps texts
            // 1, 5, 9 and so on. The shares do not overlap and together cover the plan, so the
            // threads need no common counter.
            for (std::size_t i = static_cast<std::size_t>(t); i < plan.requests.size();
                 i += static_cast<std::size_t>(threads))
                memory.keep(kService, target, plan.requests[i].text, answer(std::string(plan.requests[i].text)));
        });
    // Destroying a jthread joins it, so this waits for the last write; without it the clock would
    // be read while threads still run.
    workers.clear();
    return micros_since(start, plan.requests.size());
}

// "00:01:02,345" moved: times `scale`, plus `shift` milliseconds.
std::string moved(int h, int m, int s, int ms, double scale, long shift) {
    // Worked in whole milliseconds, the fraction cut off after scaling. 00:01:02,345 is 62345:
    // shifted by 2500 it gives 64845, or 00:01:04,845; scaled by 23.976 / 25 = 0.95904 it gives
    // 59791, or 00:00:59,791.
    const long total = static_cast<long>(static_cast<double>(((h * 60L + m) * 60 + s) * 1000 + ms) * scale) + shift;
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld,%03ld", total / 3600000, total / 60000 % 60, total / 1000 % 60,
                  total % 1000);
    return text;
}

// The same film, timings moved.
std::vector<subtitles::Subtitle> retimed(std::vector<subtitles::Subtitle> cues, double scale, long shift) {
    // Only the timings of this copy change, so the texts asked for can differ from the film's own
    // only where the planning groups the cues differently.
    for (subtitles::Subtitle& cue : cues) {
        int t[8];
        // All eight numbers must be read, or the cue keeps its timing line as it is. Whatever
        // follows the eighth number is dropped from a rewritten line.
        if (std::sscanf(cue.timestamp.c_str(), "%d:%d:%d,%d --> %d:%d:%d,%d", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5],
                        &t[6], &t[7]) == 8)
            cue.timestamp =
                moved(t[0], t[1], t[2], t[3], scale, shift) + " --> " + moved(t[4], t[5], t[6], t[7], scale, shift);
    }
    return cues;
}

// Gives -1 when the file cannot be examined; the table's division by 1024 turns that into 0 KiB.
long file_bytes(const std::string& path) {
    struct stat seen {};
    return ::stat(path.c_str(), &seen) == 0 ? static_cast<long>(seen.st_size) : -1;
}

// Prints two rows per film, without and with sentence grouping. The order of the steps matters:
// French is written first because the look-ups after it ask for French, while Spanish is never
// written and stands for the new language.
void measure(const std::string& film, const std::string& folder) {
    std::string text = platform::read_regular_file(film, translation::kMaxSubtitleFileBytes).bytes;
    // The text goes to the parser without the decoding step that would take the byte order mark
    // off, and the mark would otherwise stick to the first cue's number.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    const std::vector<subtitles::Subtitle> cues = subtitles::parse_srt_text(std::move(text)).subtitles;
    for (const bool sentences : {false, true}) {
        const RequestPlan plan = translation::plan_requests(cues, {sentences, 0});
        const std::string path = folder + "/" + std::to_string(sentences) + ".sqlite";
        // Each film uses the same two names, so the database of the film before has to go, or its
        // texts would already be known.
        std::remove(path.c_str());
        double keep_one = 0, keep_four = 0, recall = 0;
        std::size_t second_language = 0, shifted = 0, pal = 0;
        {
            TranslationMemory memory(path);
            keep_one = keep_all(memory, plan, "fr", 1);
            keep_four = keep_all(memory, plan, "de", 4);
            const auto start = Clock::now();
            // Run for its time alone, the count thrown away; the time includes building the list
            // of views.
            asked(memory, plan, "fr");
            recall = micros_since(start, plan.requests.size());
            // With 500 texts, all known in French and none in Spanish, this is 0 + 500, shown as
            // 500 of 1000.
            second_language = asked(memory, plan, "fr") + asked(memory, plan, "es");
            // The retimed cues are a temporary that lasts until `asked` returns, so the plan may
            // point into them. A constant shift leaves the pauses between cues as long as they
            // were.
            shifted = asked(memory, translation::plan_requests(retimed(cues, 1, 2500), {sentences, 0}), "fr");
            // A PAL release of a film timed at 23.976 frames a second: every time shrinks by 4 %.
            pal = asked(memory, translation::plan_requests(retimed(cues, 23.976 / 25, 0), {sentences, 0}), "fr");
        }
        // SQLite may keep a log and a shared-memory file beside a database; they go together with
        // it, so that the size measured is this film's alone.
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + ".fr" + suffix).c_str());
        {
            // A second file for the size, because the first one holds German as well as French.
            TranslationMemory one_language(path + ".fr");
            keep_all(one_language, plan, "fr", 1);
        }  // closed: everything is in the file itself
        const std::size_t n = plan.requests.size();
        std::printf("| %s | %s | %zu | %zu | %.1f µs | %.1f µs | %.1f µs | %ld KiB | %zu of %zu | %zu | %zu |\n",
                    platform::file_name(film).substr(0, 24).c_str(), sentences ? "--sentences" : "default", cues.size(),
                    n, keep_one, keep_four, recall, file_bytes(path + ".fr") / 1024, second_language, 2 * n, shifted,
                    pal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/memory-bench-XXXXXX";
    // mkdtemp writes the final name over the X's, which is why `folder` is an array and not a
    // pointer to a literal.
    if (::mkdtemp(folder) == nullptr) return 1;
    std::printf(
        "| film | requests planned | cues | texts | write per text, 1 thread | write per text, 4 threads "
        "| look-up per text | memory size, one language | asked for fr,es once fr is known | asked, "
        "timings shifted 2.5 s | asked, retimed 25 fps |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            measure(argv[i], folder);
        } catch (const std::exception& e) {
            // A film that fails is reported and the next ones are still measured; the exit status
            // remembers the failure.
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            status = 1;
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}
