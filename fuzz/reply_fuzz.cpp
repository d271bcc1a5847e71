// libFuzzer target: the handling of a server's reply, to one text and to a list
// of two. Whatever the status and the body, each reading returns clean text (no
// control character but LF, no blank line, no timing line; for a list, one per
// text) or throws TranslationError with a short message free of control
// characters; it never crashes, whatever the nesting.
// Input: a first line "STATUS [LOCATION]", then the body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "markup/tags.hpp"
#include "server/answer_text.hpp"
#include "server/reply.hpp"

namespace {

platform::HttpResponse reply_of(std::string_view input) {
    platform::HttpResponse reply;
    const std::size_t line_end = std::min(input.find('\n'), input.size());
    const std::string_view first = input.substr(0, line_end);
    reply.body = std::string(input.substr(std::min(line_end + 1, input.size())));
    std::size_t digits = 0;
    while (digits < first.size() && digits < 3 && first[digits] >= '0' && first[digits] <= '9')
        reply.status = reply.status * 10 + (first[digits++] - '0');
    if (digits == 0) reply.status = 200;
    if (digits < first.size()) reply.location = std::string(first.substr(digits + 1));
    if (reply.body.starts_with("\x1f\x8b")) reply.content_encoding = "gzip";
    return reply;
}

bool is_control(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F; }

// A translation of visible text, fit to be written.
void check_text(const std::string& text) {
    for (const char c : text)
        if (is_control(c)) std::abort();
    if (text.empty() || text.find("\n\n") != std::string::npos) std::abort();
    if (server::find_timing_line(text)) std::abort();
}

void check_message(const server::TranslationError& e) {
    const std::string_view message = e.what();
    if (message.size() > 1000) std::abort();
    for (const char c : message)
        if (is_control(c) || c == '\n') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::HttpResponse reply = reply_of(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        check_text(server::read_translation(reply, "Hello"));
    } catch (const server::TranslationError& e) {
        check_message(e);
    }
    try {
        const std::vector<std::string> texts = server::read_translations(reply, {"Hello", "World"});
        if (texts.size() != 2) std::abort();
        for (const std::string& text : texts) check_text(text);
    } catch (const server::TranslationError& e) {
        check_message(e);
    }
    return 0;
}
