// libFuzzer target: tag removal and text clean-up never crash, never grow the
// text, and leave no control character but LF, no line separator and no blank
// line; with the formatting kept, no tag is ever written mangled or unbalanced,
// whatever the cue and whatever the answer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "layout/formatted.hpp"
#include "markup/formatting.hpp"
#include "markup/tags.hpp"
#include "server/answer_text.hpp"
#include "utf8/utf8.hpp"

namespace {

// The input read as a cue (before the first NUL) and an answer (after it):
// the answer cleaned as the reply's reading cleans it, its tags repaired as the
// first segment's translation (the others come back as sent), the cue put
// together again, with and without line breaking, and the answer shared over
// its segments. (Cleaned first: a control character between "<fo" and "nt>"
// would otherwise make a tag once the last clean-up took it out.)
void check_formatting(std::string_view input) {
    const std::size_t nul = input.find('\0');
    const std::string_view cue = input.substr(0, nul);
    const std::string_view answer = nul == std::string_view::npos ? cue : input.substr(nul + 1);
    const markup::CueMarkup markup = markup::take_apart(cue);
    if (markup.segments.empty()) std::abort();
    std::vector<std::string> texts;
    std::vector<std::size_t> weights;
    for (const markup::Segment& s : markup.segments) {
        const std::string_view translated = texts.empty() ? answer : std::string_view(s.text);
        texts.push_back(server::clean_text(markup::repair_tags(server::clean_text(translated), s.text)));
        if (!markup::tags_balanced(texts.back())) std::abort();
        weights.push_back(s.text.size() + 1);
    }
    for (const std::size_t length : {0, 12}) {
        const std::string out = layout::put_together(markup, texts, length);
        if (!markup::tags_balanced(std::string_view(out).substr(markup.block.size()))) std::abort();
        if (out.find("\n\n") != std::string::npos || out.starts_with('\n')) std::abort();
    }
    for (const std::string& share : layout::share_formatted(texts.front(), weights))
        if (!markup::tags_balanced(share)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string untagged = markup::remove_tags(input);
    if (untagged.size() > input.size()) std::abort();
    // Answers reach the clean-up as JSON strings, which the reply's reader has
    // found to be well-formed UTF-8: the clean-up's promises hold for such text.
    if (utf8::find_invalid(untagged)) return 0;
    const std::string cleaned = server::clean_text(untagged);
    if (cleaned.size() > untagged.size()) std::abort();
    for (const char c : cleaned)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) std::abort();
    if (cleaned.find("\n\n") != std::string::npos || cleaned.find("\xE2\x80\xA8") != std::string::npos) std::abort();
    if (!cleaned.empty() && (cleaned.front() == '\n' || cleaned.back() == '\n')) std::abort();
    if (server::clean_text(cleaned) != cleaned) std::abort();  // once is enough
    (void)server::find_timing_line(cleaned);
    check_formatting(input);
    return 0;
}
