// The real subtitle files beside the checkout, read as the job reads them: by
// default, and with --lenient --input_encoding auto. Prints what becomes of each
// file and how many are read whole each way. Usage: corpus_sweep [FOLDER]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/reading.hpp"
#include "subtitles/srt_reader.hpp"
#include "subtitles/srt_writer.hpp"
#include "translation/settings.hpp"

namespace {

struct Outcome {
    bool whole = false;
    std::string what;    // "whole", "kept" or "failed", and why
    std::string output;  // the file that would be written
};

Outcome read_as_the_job_does(const std::string& bytes, const translation::ReadingSettings& reading) {
    try {
        encoding::DecodedInput input = encoding::decode_input(bytes, reading.input_encoding, "");
        const std::string encoding = input.encoding.empty() ? "" : " [" + input.encoding + "]";
        const subtitles::Document doc = subtitles::parse_srt_text(std::move(input.text), {.lenient = reading.lenient});
        encoding::check_reading(doc);
        const std::string cues = std::to_string(doc.subtitles.size()) + " cues";
        if (doc.whole()) return {true, "whole, " + cues + encoding, subtitles::format_srt(doc.subtitles)};
        return {false,
                "kept, " + cues + ", " + std::to_string(doc.unread_timing_lines) + " timing lines unread" + encoding +
                    (doc.first_untaken ? ", line " + std::to_string(doc.first_untaken->number) : ""),
                subtitles::format_srt(doc.subtitles)};
    } catch (const std::exception& e) {
        return {false, std::string("failed: ") + std::string(e.what()).substr(0, 90), ""};
    }
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path corpus = argc > 1 ? argv[1] : SRT_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus)) {
        std::fprintf(stderr, "no corpus at %s\n", corpus.c_str());
        return 1;
    }
    std::vector<std::filesystem::path> files;
    // Named as the program takes them: ending in ".srt" exactly.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().extension() == ".srt") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int whole_default = 0;
    int whole_lenient = 0;
    int differing = 0;
    for (const auto& path : files) {
        const std::string bytes = read_bytes(path);
        const Outcome strict = read_as_the_job_does(bytes, {});
        const Outcome lenient = read_as_the_job_does(bytes, {"auto", true});
        whole_default += strict.whole;
        whole_lenient += lenient.whole;
        // A file read whole by default must give the same output with the options.
        const bool same = !strict.whole || strict.output == lenient.output;
        differing += !same;
        std::printf("%s\n    default: %s\n    lenient: %s%s\n", std::filesystem::relative(path, corpus).c_str(),
                    strict.what.c_str(), lenient.what.c_str(), same ? "" : "  OUTPUT DIFFERS");
    }
    std::printf("\n%zu files; read whole by default: %d; with --lenient --input_encoding auto: %d\n", files.size(),
                whole_default, whole_lenient);
    if (differing > 0) std::printf("%d files read whole by default give another output with the options\n", differing);
    return differing > 0 ? 1 : 0;
}
