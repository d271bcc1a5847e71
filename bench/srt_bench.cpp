// Throughput of both SubRip readings, of the WebVTT and ASS readers beside them, the writer, the encoding layer and tag
// removal (Google Benchmark).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "encoding/text_encoding.hpp"
#include "markup/tags.hpp"
#include "platform/atomic_file.hpp"
#include "platform/regular_file.hpp"
#include "subtitles/document.hpp"
#include "subtitles/srt_reader.hpp"
#include "subtitles/srt_writer.hpp"
#include "translation/job.hpp"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Ordinary cues: an index, a timing line and two lines of text, about 90 bytes.
std::string synthetic(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 128);
    for (int i = 1; text.size() < bytes; ++i)
        text += std::to_string(i) +
                "\n00:01:02,345 --> 00:01:04,567\nThis is the first line of a cue,\n"
                "and <i>this</i> is the second one.\n\n";
    return text;
}

// Input made to be slow: what a careless matcher goes quadratic or deep on.
std::string hostile(int kind, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + (1 << 20) + 128);
    while (text.size() < bytes) {
        switch (kind) {
            case 0:  // cue headings, never a blank line
                text += "12\n00:01:02,345 --> 00:01:04,567\n";
                break;
            case 1:  // very long lines
                text += "1\n00:01:02,345 --> 00:01:04,567\n" + std::string(1 << 20, 'a') + "\n\n";
                break;
            case 2:  // CR line ends everywhere
                text += "1\r00:01:02,345 --> 00:01:04,567\rText\r\r";
                break;
            case 3:  // digits without end
                text += "1234567890";
                break;
            case 4:  // digits joined by colons, without end
                text += "12:34:56:";
                break;
            case 5:  // number lines, each of which could start a cue
                text += "12\n";
                break;
            case 6:  // lines shaped like timing lines that cannot be read
                text += "-00:01:02,345 --> 00:01:04,567\nText\n\n";
                break;
            default:  // a time, then dashes that never become an arrow
                text += "1:2 " + std::string(1 << 20, '-') + "\n";
                break;
        }
    }
    return text;
}

// `may_refuse`: a file that the reading may refuse (a cue longer than kLongestCueText), which it then
// does each time, and the time is that of the refusal.
void run_reader(benchmark::State& state, const std::string& text, subtitles::ReadOptions options,
                bool may_refuse = false) {
    std::size_t cues = 0;
    bool refused = false;
    for (auto _ : state) {
        subtitles::Document doc;
        try {
            doc = subtitles::parse_srt_text(text, options);
        } catch (const subtitles::SubtitleReadError&) {
            if (!may_refuse) throw;
            refused = true;
        }
        cues = doc.subtitles.size();
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();  // freeing the list is the job's business, after the reading
        doc = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["cues"] = static_cast<double>(cues);
    if (may_refuse) state.counters["refused"] = refused ? 1 : 0;
}

subtitles::ReadOptions reading(const benchmark::State& state) { return {.lenient = state.range(1) != 0}; }

void BM_ReadSynthetic(benchmark::State& state) {
    run_reader(state, synthetic(static_cast<std::size_t>(state.range(0)) * kMiB), reading(state));
}
BENCHMARK(BM_ReadSynthetic)
    ->ArgNames({"MiB", "lenient"})
    ->ArgsProduct({{1, 10, 50, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_ReadHostile(benchmark::State& state) {
    run_reader(state, hostile(static_cast<int>(state.range(0)), 50 * kMiB), reading(state), /*may_refuse=*/true);
}
BENCHMARK(BM_ReadHostile)
    ->ArgNames({"kind", "lenient"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

constexpr std::array kFormats = {subtitles::Format::srt, subtitles::Format::vtt, subtitles::Format::ass};

// The real files of a format beside the checkout (those it reads), all of them read in one iteration.
void BM_ReadCorpus(benchmark::State& state) {
    const subtitles::Format format = kFormats.at(static_cast<std::size_t>(state.range(0)));
    std::vector<std::string> files;
    std::size_t bytes = 0;
    const std::filesystem::path corpus =
        std::filesystem::path(SRT_CORPUS_DIR) / ".." / std::string(subtitles::format_name(format));
    if (std::filesystem::exists(corpus))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
            const std::string name = entry.path().filename().string();
            const auto of = subtitles::format_of(name == "sample_WebVTT_AppleTV.webvtt" ? "a.vtt" : name);
            if (!entry.is_regular_file() || of != format) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            std::string content = text.str();
            if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);  // the job's decoding takes the mark off
            try {
                subtitles::read_document(format, content);
            } catch (const subtitles::SubtitleReadError&) {
                continue;  // not UTF-8, or not of its format
            }
            files.push_back(std::move(content));
            bytes += files.back().size();
        }
    if (files.empty()) {
        state.SkipWithError("no corpus beside the checkout");
        return;
    }
    const subtitles::ReadOptions options = {.lenient = state.range(1) != 0};
    for (auto _ : state)
        for (const auto& text : files) benchmark::DoNotOptimize(subtitles::read_document(format, text, options));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ReadCorpus)
    ->ArgNames({"format", "lenient"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

// The same film in each format: the cues of `synthetic`, with the timings and
// markup of the format (a voice span in WebVTT, a leading block and an italic
// pair in ASS), about 10 MiB of SubRip.
std::string synthetic_in(subtitles::Format format) {
    if (format == subtitles::Format::srt) return synthetic(10 * kMiB);
    std::string text = format == subtitles::Format::vtt
                           ? "WEBVTT\n\n"
                           : "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, "
                             "MarginL, MarginR, MarginV, Effect, Text\n";
    for (int i = 1; text.size() < 10 * kMiB; ++i)
        text += format == subtitles::Format::vtt
                    ? std::to_string(i) +
                          "\n00:01:02.345 --> 00:01:04.567 align:start\n<v Anna>This is the first line of a cue,\n"
                          "and <i>this</i> is the second one.</v>\n\n"
                    : "Dialogue: 0,0:01:02.34,0:01:04.56,Default,,0,0,0,,{\\an8}This is the first line of a cue,\\N"
                      "and {\\i1}this{\\i0} is the second one.\n";
    return text;
}

void BM_ReadFormat(benchmark::State& state) {
    const subtitles::Format format = kFormats.at(static_cast<std::size_t>(state.range(0)));
    const std::string text = synthetic_in(format);
    std::size_t cues = 0;
    for (auto _ : state) {
        auto doc = subtitles::read_document(format, text);
        cues = doc.subtitles.size();
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["cues"] = static_cast<double>(cues);
}
BENCHMARK(BM_ReadFormat)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A film of the format of the benchmark's argument, read, and its cues with every text changed.
struct ChangedFilm {
    subtitles::Document doc;
    std::vector<subtitles::Subtitle> cues;
};

ChangedFilm changed_film(const benchmark::State& state) {
    const subtitles::Format format = kFormats.at(static_cast<std::size_t>(state.range(0)));
    ChangedFilm film{subtitles::read_document(format, synthetic_in(format)), {}};
    film.cues = film.doc.subtitles;
    for (auto& cue : film.cues) cue.text.insert(0, "Translated: ");
    return film;
}

// The same films written back by their frames, every text changed (each then written again from its parts).
void BM_WriteFormat(benchmark::State& state) {
    const auto [doc, cues] = changed_film(state);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = subtitles::write_document(doc, cues);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteFormat)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The same, in pieces as the job writes them into the output file (here only counted).
void BM_WriteFormatInPieces(benchmark::State& state) {
    const auto [doc, cues] = changed_film(state);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        subtitles::write_document_to(doc, cues, [&bytes](std::string_view piece) {
            benchmark::DoNotOptimize(piece.data());
            bytes += piece.size();
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteFormatInPieces)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Film text in Windows-1252: converting it (iconv), and guessing its encoding (uchardet).
void BM_Decode(benchmark::State& state) {
    std::string text = synthetic(50 * kMiB);
    for (std::size_t i = 40; i < text.size(); i += 41) text[i] = '\xE9';  // some accents
    const bool guessing = state.range(0) != 0;
    for (auto _ : state) {
        if (guessing)
            benchmark::DoNotOptimize(encoding::guess_encoding(text));
        else
            benchmark::DoNotOptimize(encoding::convert_to_utf8(text, "WINDOWS-1252"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Decode)->ArgName("guess")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From the disk (page cache), read then parsed as the job does.
void BM_ReadFile(benchmark::State& state) {
    const std::string path =
        std::filesystem::temp_directory_path() / ("srt-bench-" + std::to_string(::getpid()) + ".srt");
    const std::string text = synthetic(50 * kMiB);
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            subtitles::parse_srt_text(platform::read_regular_file(path, translation::kMaxSubtitleFileBytes).bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_Format(benchmark::State& state) {
    const auto cues = subtitles::parse_srt_text(synthetic(static_cast<std::size_t>(state.range(0)) * kMiB)).subtitles;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = subtitles::format_srt(cues);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Format)->Arg(1)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

// The whole write as the job does it: formatting, unnamed temporary file, fsync, link into place.
void BM_WriteFile(benchmark::State& state) {
    const auto cues = subtitles::parse_srt_text(synthetic(50 * kMiB)).subtitles;
    const std::string path =
        std::filesystem::temp_directory_path() / ("srt-bench-out-" + std::to_string(::getpid()) + ".srt");
    for (auto _ : state) {
        platform::AtomicFile file(path);
        file.write(subtitles::format_srt(cues));
        file.commit();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond);

void BM_RemoveTags(benchmark::State& state) {
    const std::string unit = state.range(0) != 0
                                 ? "<i>Il</i> a dit <b>non</b>, <font color=\"#FFFF00\">jamais</font> *i> "
                                 : "Il a dit non, jamais, et il est parti sans rien dire. ";
    std::string answer;
    while (answer.size() < 1 * kMiB) answer += unit;
    for (auto _ : state) benchmark::DoNotOptimize(markup::remove_tags(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_RemoveTags)->ArgName("tags")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
