// libFuzzer target: any bytes are either refused with SubtitleReadError or read
// as WebVTT; what is read, written back unchanged, gives the same bytes; and a
// marking translation ("[T]" before each line of each text) reads back as the
// same number of units, each with the marked text and the same cue and voice.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "subtitles/document.hpp"
#include "subtitles/vtt.hpp"

namespace {

std::string marked(const std::string& text) {
    std::string out = "[T]";
    for (const char c : text) out += c == '\n' ? std::string("\n[T]") : std::string(1, c);
    return out;
}

void check(const std::string& text, subtitles::ReadOptions options) {
    subtitles::Document document;
    try {
        document = subtitles::read_vtt(text, options);
    } catch (const subtitles::SubtitleReadError&) {
        return;
    }
    for (const subtitles::Subtitle& unit : document.subtitles)
        if (unit.text.empty() || unit.text.find('\r') != std::string::npos ||
            unit.text.find("\n\n") != std::string::npos || unit.text.starts_with('\n') || unit.text.ends_with('\n') ||
            (!options.line_breaks && unit.text.find('\n') != std::string::npos))
            std::abort();
    if (subtitles::write_document(document, document.subtitles) != text) std::abort();

    std::vector<subtitles::Subtitle> units = document.subtitles;
    for (subtitles::Subtitle& unit : units) unit.text = marked(unit.text);
    const subtitles::Document again = subtitles::read_vtt(subtitles::write_document(document, units), options);
    if (again.subtitles.size() != units.size()) std::abort();
    for (std::size_t i = 0; i < units.size(); ++i)
        if (again.subtitles[i] != units[i]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, {});
    check(text, {.lenient = true, .line_breaks = true});
    return 0;
}
