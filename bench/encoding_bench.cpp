// The time the encoding decision adds to reading a legacy file: each file read
// (converted and parsed) in the encoding named, then with --input_encoding auto
// and its source language, where every candidate is read and scored first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "encoding/reading.hpp"
#include "encoding/text_encoding.hpp"
#include "subtitles/srt_reader.hpp"

namespace {

struct LegacyFile {
    const char* label;
    const char* path;  // in the corpus
    const char* encoding;
    const char* language;
    int copies = 1;            // the file this many times over, for a large one
    bool typographic = false;  // ASCII English whose ' become Windows-1252's ’
};

// English with typographic apostrophes: the film in the corpus, with ' turned into ’.
std::string typographic_windows_1252(std::string text) {
    std::string out;
    for (const char c : text) out += c == '\'' ? '\x92' : c;
    return out;
}

const LegacyFile kFiles[] = {
    {"en_forced_7KB", "GNOME__gnome-subtitles/CC Mayer and Bettle Animation.srt", "WINDOWS-1252", "en"},
    {"en_film_160KB", "AlexPoint__SubtitlesParser/Remember the Titans[2000]DvDrip[Eng]-prithwi.srt", "WINDOWS-1252",
     "en", 1, true},
    {"en_16MB", "AlexPoint__SubtitlesParser/Remember the Titans[2000]DvDrip[Eng]-prithwi.srt", "WINDOWS-1252", "en",
     100, true},
    {"fr_film_98KB", "byroot__pysrt/windows-1252.srt", "WINDOWS-1252", "fr"},
    {"ru_film_57KB", "AlexPoint__SubtitlesParser/jPod.S01E01.HDTV.XviD-2HD.srt", "WINDOWS-1251", "ru"},
    {"ar_film_28KB", "AlexPoint__SubtitlesParser/Salvage.SRT", "WINDOWS-1256", "ar"},
    {"zh_3cues", "cdown__srt/gb2312.srt", "GB18030", "zh"},
};

std::string load(const LegacyFile& file) {
    std::ifstream in(std::filesystem::path(SRT_CORPUS_DIR) / file.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    if (file.typographic) bytes = typographic_windows_1252(bytes);
    std::string all;
    for (int i = 0; i < file.copies; ++i) all += bytes;
    return all;
}

// Arg 0: the file; arg 1: 0 for the encoding named, 1 for auto, 2 for uchardet's
// guess alone, converted (what auto did before the decision).
void BM_ReadLegacy(benchmark::State& state) {
    const LegacyFile& file = kFiles[state.range(0)];
    const std::string bytes = load(file);
    if (bytes.empty()) {
        state.SkipWithError("no corpus beside the checkout");
        return;
    }
    const int mode = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::string text;
        if (mode == 2)
            text = encoding::convert_to_utf8(bytes, encoding::guess_encoding(bytes));
        else
            text = encoding::decode_input(bytes, mode == 1 ? "auto" : file.encoding, file.language).text;
        benchmark::DoNotOptimize(subtitles::parse_srt_text(std::move(text)));
    }
    const char* kModes[] = {" named", " auto", " uchardet alone"};
    state.SetLabel(std::string(file.label) + kModes[mode]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadLegacy)
    ->ArgNames({"file", "auto"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
