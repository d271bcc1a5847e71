// libFuzzer target: tag removal and text clean-up never crash, never grow the
// text, and leave no control character but LF, no line separator and no blank line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "subtitles/utf8.hpp"
#include "translation/tags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string untagged = translation::remove_tags(input);
    if (untagged.size() > input.size()) std::abort();
    // Answers reach the clean-up as JSON strings, which the reply's reader has
    // found to be well-formed UTF-8: the clean-up's promises hold for such text.
    if (subtitles::utf8::find_invalid(untagged)) return 0;
    const std::string cleaned = translation::clean_text(untagged);
    if (cleaned.size() > untagged.size()) std::abort();
    for (const char c : cleaned)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) std::abort();
    if (cleaned.find("\n\n") != std::string::npos || cleaned.find("\xE2\x80\xA8") != std::string::npos) std::abort();
    if (!cleaned.empty() && (cleaned.front() == '\n' || cleaned.back() == '\n')) std::abort();
    if (translation::clean_text(cleaned) != cleaned) std::abort();  // once is enough
    (void)translation::find_timing_line(cleaned);
    return 0;
}
