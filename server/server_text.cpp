#include "server/server_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>
#include <utility>

#include "platform/console.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace server {

namespace {

// Rounds of unescaping tried: a key escaped twice over (%252F) is still found.
constexpr int kMaxRounds = 4;
// Stands for a character that no key holds (keys are visible ASCII).
constexpr char kNotInKeys = '\x01';

using utf8::ascii::hex_value;

// The number written in `digits` in `base` (10 or 16), or -1 when it is not one.
long number_of(std::string_view digits, int base) {
    if (digits.empty() || digits.size() > 7) return -1;
    long value = 0;
    for (const char c : digits) {
        const int digit = hex_value(c);
        if (digit < 0 || digit >= base) return -1;
        value = value * base + digit;
    }
    return value;
}

// Stands for an escaped character that shows nothing or parts words (see invisible_or_space).
constexpr char kInvisible = '\x02';

bool invisible_or_space(char32_t c);

char character_of(long code) {
    if (code > 0 && code < 0x80) return static_cast<char>(code);
    return invisible_or_space(static_cast<char32_t>(code)) ? kInvisible : kNotInKeys;
}

// The character an escape at the start of `text` stands for, and its length; {0, 0} when none starts there.
std::pair<char, std::size_t> escape_at(std::string_view text) {
    if (text.size() >= 6 && text.starts_with("\\u")) {
        const long code = number_of(text.substr(2, 4), 16);
        if (code >= 0) return {character_of(code), 6};
    }
    if (text.size() >= 2 && text[0] == '\\' && std::string_view("\"\\/bfnrt").find(text[1]) != std::string_view::npos)
        return {std::string_view("\"\\/").find(text[1]) != std::string_view::npos ? text[1] : kNotInKeys, 2};
    if (text.size() >= 3 && text[0] == '%' && hex_value(text[1]) >= 0 && hex_value(text[2]) >= 0)
        return {character_of(hex_value(text[1]) * 16 + hex_value(text[2])), 3};
    if (!text.starts_with("&")) return {0, 0};
    const std::size_t end = text.find(';');
    if (end == std::string_view::npos || end > 10) return {0, 0};
    const std::string_view name = text.substr(1, end - 1);
    long code = -1;
    if (name.starts_with("#x") || name.starts_with("#X"))
        code = number_of(name.substr(2), 16);
    else if (name.starts_with("#"))
        code = number_of(name.substr(1), 10);
    constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
        {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
    for (const auto& [named, c] : kNamed)
        if (name == named) return {c, end + 1};
    return code >= 0 ? std::pair{character_of(code), end + 1} : std::pair<char, std::size_t>{0, 0};
}

std::string unescaped_once(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = escape_at(text.substr(at));
        out.push_back(length > 0 ? c : text[at]);
        at += length > 0 ? length : 1;
    }
    return out;
}

using utf8::ascii::lowered;

// Characters that show nothing (U+200B-U+200F, U+2060-U+2064, U+FEFF, the
// soft hyphen, the Mongolian vowel separator) or part words (spaces of every
// width): a server, or whoever wrote its words, may slip them between the key's.
bool invisible_or_space(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || c == 0x00AD || c == 0x180E ||
           c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` without its spaces, ASCII punctuation and invisible characters, as
// written or escaped: "s-k a\u200Bb" gives "skab", so that separators between
// the key's characters do not hide it. Other control characters stay, and part
// the runs.
std::string bare(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::length_at(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        const bool kept = byte < 0x80 ? std::ispunct(byte) == 0 && std::isspace(byte) == 0 && byte != kInvisible
                                      : !invisible_or_space(utf8::decode_at(text, at, length));
        if (kept) out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

// Every run of `run` characters of a key, for the look-up.
struct KeyRuns {
    KeyRuns(const KeyRuns&) = delete;  // `runs` looks into `form`
    KeyRuns& operator=(const KeyRuns&) = delete;
    explicit KeyRuns(std::string key_form) : form(std::move(key_form)), run(std::min(kKeyRun, form.size())) {
        for (std::size_t at = 0; at + run <= form.size(); ++at) runs.insert(std::string_view(form).substr(at, run));
    }
    bool found_in(std::string_view text) const {
        if (form.empty()) return false;
        for (std::size_t at = 0; at + run <= text.size(); ++at)
            if (runs.contains(text.substr(at, run))) return true;
        return false;
    }

    std::string form;
    std::size_t run;
    std::unordered_set<std::string_view> runs;  // into `form`
};

}  // namespace

bool repeats_key(std::string_view text, std::string_view key) {
    if (key.empty()) return false;
    const KeyRuns as_written(lowered(key));
    const KeyRuns bared(bare(as_written.form));
    std::string form(text);
    for (int round = 0; round <= kMaxRounds; ++round) {
        const std::string folded = lowered(form);
        if (as_written.found_in(folded) || bared.found_in(bare(folded))) return true;
        std::string next = unescaped_once(form);
        if (next == form) break;
        form = std::move(next);
    }
    return false;
}

std::string server_excerpt(std::string_view text, std::string_view key, std::size_t max_bytes) {
    return repeats_key(text, key) ? std::string(kKeyWithheld) : platform::excerpt(text, max_bytes);
}

std::string quoted_server_text(std::string_view text, std::string_view key, std::size_t max_bytes) {
    return "« " + server_excerpt(text, key, max_bytes) + " »";
}

}  // namespace server
