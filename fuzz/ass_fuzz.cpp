// libFuzzer target: the ASS/SSA reading never crashes, it reads or throws
// SubtitleReadError; what it reads, written back unchanged, is the input byte
// for byte; a marked translation reads back as the same number of units with
// the marked texts (braces shown as parentheses), whichever way the lines are
// joined; and a hostile translation changes neither the units nor the lines of the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "subtitles/ass.hpp"
#include "subtitles/document.hpp"

namespace {

// A text as the writer shows it: braces become parentheses, and word joiners go.
std::string shown(std::string text) {
    std::replace(text.begin(), text.end(), '{', '(');
    std::replace(text.begin(), text.end(), '}', ')');
    for (std::size_t pos; (pos = text.find("\xE2\x81\xA0")) != std::string::npos;) text.erase(pos, 3);
    return text;
}

std::size_t line_ends(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++count;
    return count;
}

subtitles::Document read_back(const std::string& text, bool line_breaks) {
    try {
        return subtitles::read_ass(text, {.line_breaks = line_breaks});
    } catch (const subtitles::SubtitleReadError&) {
        std::abort();  // what the writer made is no longer ASS
    }
}

void check_translations(const subtitles::Document& document, const std::string& text, bool line_breaks) {
    std::vector<subtitles::Subtitle> marked = document.subtitles;
    for (auto& cue : marked) cue.text = "[T] " + cue.text;
    const subtitles::Document again = read_back(subtitles::write_document(document, marked), line_breaks);
    if (again.subtitles.size() != marked.size()) std::abort();
    for (std::size_t i = 0; i < marked.size(); ++i)
        if (shown(again.subtitles[i].text) != shown(marked[i].text) || again.subtitles[i].index != marked[i].index)
            std::abort();

    std::vector<subtitles::Subtitle> hostile = document.subtitles;
    for (auto& cue : hostile) cue.text = "[T]{\\an8}\\N\\n\\h\r\nDialogue: 0,a,b,c,,0,0,0,,x\n[Events]\\";
    const std::string out = subtitles::write_document(document, hostile);
    if (read_back(out, line_breaks).subtitles.size() != hostile.size() || line_ends(out) != line_ends(text))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool line_breaks : {false, true}) {
        subtitles::Document document;
        try {
            document = subtitles::read_ass(text, {.line_breaks = line_breaks});
        } catch (const subtitles::SubtitleReadError&) {
            return 0;
        }
        if (subtitles::write_document(document, document.subtitles) != text) std::abort();
        check_translations(document, text, line_breaks);
    }
    return 0;
}
