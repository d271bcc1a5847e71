// libFuzzer target: tag removal and line-break clean-up never crash, never grow
// the text, and leave no empty line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "translation/tags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = translation::remove_tags(input);
    if (cleaned.size() > input.size()) std::abort();
    const std::string lines = translation::collapse_line_breaks(cleaned);
    if (lines.find("\n\n") != std::string::npos || lines.find('\r') != std::string::npos) std::abort();
    if (!lines.empty() && (lines.front() == '\n' || lines.back() == '\n')) std::abort();
    return 0;
}
