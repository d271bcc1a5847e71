// What planning the requests of a film, sharing the translations of its
// sentences back and breaking its lines cost per cue (Google Benchmark). The
// translations are the request texts themselves: as long as real ones. Built
// from two checkouts, the same names compare their layouts; the cases with a
// language name it for the line-breaking rules where the layout takes one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/regular_file.hpp"
#include "subtitles/srt_reader.hpp"
#include "translation/job.hpp"
#include "translation/request_plan.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace {

using layout::TextLayout;

const std::vector<subtitles::Subtitle>& film() {
    static const auto cues =
        subtitles::parse_srt_text(
            platform::read_regular_file(std::string(SRT_CORPUS_DIR) + "/gsantiago__subtitle.js/LaLaLand.srt",
                                        translation::kMaxSubtitleFileBytes)
                .bytes)
            .subtitles;
    return cues;
}

#ifdef SRT_INBOX_LAYOUT_LANGUAGE
// Latin letters moved into the Thai block, spaces and the rest kept: text of
// the same shape in a script that ICU cuts by dictionary.
std::string to_thai(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (utf8::ascii::is_letter(c)) {
            utf8::append(out, U'\u0E01' + static_cast<char32_t>(utf8::ascii::lower(c) - 'a'));
        } else {
            out += c;
        }
    }
    return out;
}
#endif

void per_cue(benchmark::State& state) {
    state.counters["per_cue"] = benchmark::Counter(static_cast<double>(film().size() * state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Grouping and each text once.
void BM_Plan(benchmark::State& state, TextLayout layout) {
    for (auto _ : state) benchmark::DoNotOptimize(translation::plan_requests(film(), layout));
    per_cue(state);
}

// Putting the translations back: shared over the groups, lines broken.
void BM_Apply(benchmark::State& state, TextLayout layout) {
    const translation::RequestPlan plan = translation::plan_requests(film(), layout);
    std::vector<std::string> translations;
    for (const auto& request : plan.requests) translations.emplace_back(request.text);
    for (auto _ : state) {
        state.PauseTiming();
        auto cues = film();
        state.ResumeTiming();
        translation::apply_translations(plan, translations, cues, layout);
        benchmark::DoNotOptimize(cues);
    }
    per_cue(state);
}

BENCHMARK_CAPTURE(BM_Plan, each_text_once, TextLayout{false, 0});
BENCHMARK_CAPTURE(BM_Plan, sentences, TextLayout{true, 0});
BENCHMARK_CAPTURE(BM_Apply, as_is, TextLayout{false, 0});
BENCHMARK_CAPTURE(BM_Apply, sentences, TextLayout{true, 0});
BENCHMARK_CAPTURE(BM_Apply, sentences_and_lines_of_42, TextLayout{true, 42});
#ifdef SRT_INBOX_LAYOUT_LANGUAGE
// The same, with the rules of Spanish; and the film's texts in Thai script
// (each Latin letter shifted into Thai), which ICU cuts with its dictionary.
void BM_ApplyIn(benchmark::State& state, TextLayout layout, std::string language, bool thai) {
    const translation::RequestPlan plan = translation::plan_requests(film(), layout);
    std::vector<std::string> translations;
    for (const auto& request : plan.requests)
        translations.push_back(thai ? to_thai(std::string(request.text)) : std::string(request.text));
    for (auto _ : state) {
        state.PauseTiming();
        auto cues = film();
        state.ResumeTiming();
        translation::apply_translations(plan, translations, cues, layout, language);
        benchmark::DoNotOptimize(cues);
    }
    per_cue(state);
}
BENCHMARK_CAPTURE(BM_ApplyIn, sentences_and_lines_of_42_es, TextLayout{true, 42}, "es", false);
BENCHMARK_CAPTURE(BM_ApplyIn, sentences_and_lines_of_42_th, TextLayout{true, 42}, "th", true);
#endif

}  // namespace

BENCHMARK_MAIN();
