// libFuzzer target: the decoding of a file's bytes, under each way of asking for
// an encoding and a few source languages, never crashes; what it gives is
// well-formed UTF-8; a file it refuses is refused with a message; and the same
// bytes asked the same way give the same answer. What it gives, read as SubRip,
// goes through the script check, which names a script whenever it refuses.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "encoding/reading.hpp"
#include "encoding/script_check.hpp"
#include "subtitles/srt_reader.hpp"
#include "utf8/utf8.hpp"

namespace {

constexpr std::array<std::string_view, 7> kInputEncodings = {"",      "auto", "WINDOWS-1252", "UTF-16",
                                                             "CP932", "HZ",   "ISO-2022-JP"};
constexpr std::array<std::string_view, 8> kLanguages = {"en", "fr", "ru", "zh", "ja", "ko", "ar", "xx"};

void check_scripts(const std::string& text, std::string_view language) {
    subtitles::Document document;
    try {
        document = subtitles::parse_srt_text(text, {.lenient = true, .checked_utf8 = true});
    } catch (const subtitles::SubtitleReadError&) {
        return;  // a cue over the longest a subtitle holds
    }
    const encoding::ForeignScript foreign = encoding::foreign_script(document, language);
    if (foreign.name.empty() != (foreign.percent == 0) || (!foreign.name.empty() && foreign.percent < 80)) std::abort();
}

// What one decoding gives: the text and how it was read, or the refusal's message.
std::string outcome(const std::string& bytes, std::string_view input_encoding, std::string_view language,
                    bool utf8_only_format) {
    try {
        const encoding::DecodedInput input =
            utf8_only_format ? encoding::require_utf8(bytes, std::string(language), "vtt")
                             : encoding::decode_input(bytes, std::string(input_encoding), std::string(language));
        if (utf8::find_invalid(input.text)) std::abort();
        if (!input.encoding.empty() && input.reason.empty()) std::abort();
        check_scripts(input.text, language);
        return "read " + input.encoding + "\n" + input.reason + "\n" + input.text;
    } catch (const encoding::InputError& e) {
        const std::string message = e.what();
        if (message.empty()) std::abort();
        return "refused " + message;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the rest is asked for.
    const std::uint8_t choice = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view input_encoding = kInputEncodings[choice % kInputEncodings.size()];
    const std::string_view language = kLanguages[(choice / kInputEncodings.size()) % kLanguages.size()];
    const bool utf8_only_format = choice >= 0xF0;
    const std::string first = outcome(bytes, input_encoding, language, utf8_only_format);
    if (outcome(bytes, input_encoding, language, utf8_only_format) != first) std::abort();
    return 0;
}
