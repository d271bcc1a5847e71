// libFuzzer target: sharing a group's translation over its cues and breaking
// long lines never crash, and neither loses, adds nor reorders a character
// other than spaces and line breaks, whatever the server's answer holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "translation/line_breaking.hpp"
#include "translation/sentences.hpp"

namespace {

// The text without ASCII spaces, tabs, line breaks, no-break and ideographic spaces.
std::string without_spaces(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\xC2\xA0") {
            ++i;
            continue;
        }
        if (text.substr(i, 3) == "\xE3\x80\x80") {
            i += 2;
            continue;
        }
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out.push_back(text[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Three cue weights and a line length, then the answer.
    const std::vector<std::size_t> weights = {data[0] % 64u, data[1] % 64u, data[2] % 64u};
    const std::size_t max_length = data[3] % 50u;
    const std::string_view answer(reinterpret_cast<const char*>(data + 4), size - 4);

    const std::vector<std::string> shares = translation::share_translation(answer, weights);
    if (shares.size() != weights.size()) std::abort();
    std::string rejoined;
    for (const std::string& share : shares) {
        if (share.find_first_of("\r\n") != std::string::npos) std::abort();
        rejoined += share;
    }
    if (without_spaces(rejoined) != without_spaces(answer)) std::abort();

    const std::string broken = translation::break_lines(answer, max_length);
    if (without_spaces(broken) != without_spaces(answer)) std::abort();
    if (max_length == 0 && broken != answer) std::abort();
    return 0;
}
