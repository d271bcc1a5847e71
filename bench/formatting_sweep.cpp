// What --keep_formatting keeps over real files: for each source file of FOLDER
// (read as the job reads it with --input_encoding auto --lenient) and its
// translation NAME-LANG.srt in OUTPUT (when there is one), the cues that carry
// tags, the share of them whose tags all wrap a whole cue or line, the share
// whose output carries the same tags, the speaker cues and the share of them
// with one line per speaker, and the tags written mangled or unbalanced.
// Usage: formatting_sweep FOLDER [OUTPUT LANG]   (bench/formatting.sh runs it)
// With SHOW_DIFFERENT_TAGS set, the cues whose output has other tags are shown.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/reading.hpp"
#include "layout/break_points.hpp"
#include "markup/formatting.hpp"
#include "markup/markup_like.hpp"
#include "subtitles/srt_reader.hpp"
#include "utf8/utf8.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<subtitles::Subtitle> read_cues(const fs::path& path) {
    try {
        encoding::DecodedInput input = encoding::decode_input(read_bytes(path), "auto", "");
        return subtitles::parse_srt_text(std::move(input.text), {.lenient = true, .line_breaks = true}).subtitles;
    } catch (const std::exception&) {
        return {};
    }
}

// The tags of a text as a set of their well-formed forms, lower case: what a viewer sees styled.
std::set<std::string> tags_of(std::string_view text) {
    std::set<std::string> tags;
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos + 1))
        if (const auto tag = markup::tag_at(text, pos)) {
            std::string form = tag->written;
            std::transform(form.begin(), form.end(), form.begin(), [](unsigned char c) { return std::tolower(c); });
            tags.insert(form);
        }
    return tags;
}

// The dashes that begin the cue's speaker lines, in order.
std::vector<std::string> speaker_dashes(std::string_view text) {
    std::vector<std::string> dashes;
    const markup::CueMarkup markup = markup::take_apart(text);
    for (const markup::Segment& s : markup.segments)
        if (!s.dash.empty()) dashes.push_back(s.dash.substr(0, utf8::length_at(s.dash, 0)));
    return dashes;
}

std::vector<std::string> dashes_at_line_starts(std::string_view text) {
    std::vector<std::string> dashes;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const std::string plain = markup::remove_tags(line, markup::TagKinds::kept);
        const std::size_t first = plain.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        const std::size_t length = utf8::length_at(plain, first);
        if (markup::is_dash(utf8::decode_at(plain, first, length))) dashes.push_back(plain.substr(first, length));
    }
    return dashes;
}

bool all_tags_wrap(std::string_view text) {
    for (const markup::Segment& s : markup::take_apart(text).segments)
        if (!tags_of(s.text).empty()) return false;
    return true;
}

struct Counts {
    long cues = 0, tagged = 0, wrapped_only = 0, tagged_translated = 0, same_tags = 0, keepable = 0, kept = 0;
    long speaker_cues = 0, speaker_translated = 0, one_line_each = 0, bad_tags = 0;

    void add(const Counts& o) {
        cues += o.cues, tagged += o.tagged, wrapped_only += o.wrapped_only, tagged_translated += o.tagged_translated;
        same_tags += o.same_tags, keepable += o.keepable, kept += o.kept, speaker_cues += o.speaker_cues,
            speaker_translated += o.speaker_translated;
        one_line_each += o.one_line_each, bad_tags += o.bad_tags;
    }
};

void count_cue(const subtitles::Subtitle& source, const subtitles::Subtitle* output, Counts& c) {
    ++c.cues;
    if (!tags_of(source.text).empty()) {
        ++c.tagged;
        c.wrapped_only += all_tags_wrap(source.text);
        if (output) {
            ++c.tagged_translated;
            const bool same = tags_of(source.text) == tags_of(output->text);
            c.same_tags += same;
            // Tags that pair up and hold some text: those that can be kept without writing one unbalanced.
            if (tags_of(markup::repair_tags(source.text, source.text)) == tags_of(source.text)) {
                ++c.keepable;
                c.kept += same;
            }
            if (const char* show = std::getenv("SHOW_DIFFERENT_TAGS"); !same && show && *show)
                std::printf("  source: %s\n  output: %s\n", source.text.c_str(), output->text.c_str());
        }
    }
    const std::vector<std::string> dashes = speaker_dashes(source.text);
    if (dashes.size() >= 2) {
        ++c.speaker_cues;
        if (output) {
            ++c.speaker_translated;
            c.one_line_each += dashes_at_line_starts(output->text) == dashes;
        }
    }
    if (output && !markup::tags_balanced(output->text)) ++c.bad_tags;
}

double share(long part, long whole) {
    return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: formatting_sweep FOLDER [OUTPUT LANG]\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().extension() == ".srt") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    Counts total;
    std::printf("| file | cues | tagged | only wrappers | same tags | speaker cues | one line each | bad tags |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const fs::path& path : files) {
        const std::vector<subtitles::Subtitle> source = read_cues(path);
        std::vector<subtitles::Subtitle> output;
        if (argc == 4) {
            const fs::path translated = fs::path(argv[2]) / (path.stem().string() + "-" + argv[3] + ".srt");
            if (fs::exists(translated)) output = read_cues(translated);
            if (output.size() != source.size()) output.clear();  // not translated, or not cue for cue
        }
        Counts c;
        for (std::size_t i = 0; i < source.size(); ++i) count_cue(source[i], output.empty() ? nullptr : &output[i], c);
        total.add(c);
        if (c.tagged == 0 && c.speaker_cues == 0) continue;
        std::printf("| %s | %ld | %ld | %ld | %ld/%ld | %ld | %ld/%ld | %ld |\n", fs::relative(path, corpus).c_str(),
                    c.cues, c.tagged, c.wrapped_only, c.same_tags, c.tagged_translated, c.speaker_cues, c.one_line_each,
                    c.speaker_translated, c.bad_tags);
    }
    std::printf(
        "\n%zu files, %ld cues; %ld with tags, of which %.1f %% carry only tags that wrap a whole cue or line\n",
        files.size(), total.cues, total.tagged, share(total.wrapped_only, total.tagged));
    if (argc == 4)
        std::printf(
            "tagged cues translated: %ld, with the same tags: %.1f %% (of the %ld whose tags pair up and hold "
            "text: %.1f %%); speaker cues translated: %ld, one line per speaker: %.1f %%; cues with a "
            "mangled or unbalanced tag written: %ld\n",
            total.tagged_translated, share(total.same_tags, total.tagged_translated), total.keepable,
            share(total.kept, total.keepable), total.speaker_translated,
            share(total.one_line_each, total.speaker_translated), total.bad_tags);
    return 0;
}
