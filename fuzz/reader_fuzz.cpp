// libFuzzer target: neither SubRip reading ever crashes; what the default reading
// reads, written and read again, is the same list of cues; what it reads whole,
// the lenient reading reads the same; and what the lenient reading reads is
// plain SubRip that the default reading takes back unchanged. Its frame writes
// the cues read as they are, and takes from a hostile translation all that it
// takes at once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "subtitles/document.hpp"
#include "subtitles/srt_reader.hpp"
#include "subtitles/srt_writer.hpp"

namespace {

void check_cues(const std::vector<subtitles::Subtitle>& cues) {
    for (const auto& cue : cues)
        if (cue.text.find('\n') != std::string::npos || cue.index.empty() || cue.timestamp.empty()) std::abort();
}

// The frame gives the texts read back as they are; in a translation that adds
// blocks and direction controls, it leaves nothing that a second pass would take.
void check_frame(const subtitles::Document& document) {
    if (subtitles::write_document(document, document.subtitles) != subtitles::format_srt(document.subtitles))
        std::abort();
    for (const auto& cue : document.subtitles) {
        const std::string once = subtitles::neutral_srt_text("{\\pos(0,0)}\u202e{" + cue.text + "}\u2066", cue.text);
        if (subtitles::neutral_srt_text(once, cue.text) != once) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    subtitles::Document document;
    try {
        document = subtitles::parse_srt_text(text);
    } catch (const subtitles::SubtitleReadError&) {
        return 0;  // not UTF-8
    }
    check_cues(document.subtitles);
    check_frame(document);
    const subtitles::Document again = subtitles::parse_srt_text(subtitles::format_srt(document.subtitles));
    if (again.subtitles != document.subtitles || again.first_untaken) std::abort();

    const subtitles::Document lenient = subtitles::parse_srt_text(text, {.lenient = true});
    check_cues(lenient.subtitles);
    if (document.whole() && lenient.subtitles != document.subtitles) std::abort();
    if (document.lenient &&
        (document.lenient->cues != lenient.subtitles.size() || document.lenient->whole != lenient.whole()))
        std::abort();
    const subtitles::Document plain = subtitles::parse_srt_text(subtitles::format_srt(lenient.subtitles));
    if (plain.subtitles != lenient.subtitles || plain.first_untaken) std::abort();
    return 0;
}
