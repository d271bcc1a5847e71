// libFuzzer target: the SubRip reader never crashes, and what it reads, written
// and read again, is the same list of cues.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "subtitles/srt_reader.hpp"
#include "subtitles/srt_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    subtitles::SrtDocument document;
    try {
        document = subtitles::parse_srt_text(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const subtitles::SrtReadError&) {
        return 0;  // not UTF-8
    }
    for (const auto& cue : document.subtitles)
        if (cue.text.find('\n') != std::string::npos || cue.index.empty()) std::abort();
    const subtitles::SrtDocument again = subtitles::parse_srt_text(subtitles::format_srt(document.subtitles));
    if (again.subtitles != document.subtitles || again.first_untaken) std::abort();
    return 0;
}
