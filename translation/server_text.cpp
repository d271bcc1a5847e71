/*
 * Decides whether text written by a server may be shown, by looking for pieces of the API key in
 * it. The key is lowered and cut into overlapping runs held in a set; the text is lowered and
 * searched for them as written, then after each round of unescaping, until a round changes nothing
 * or the rounds run out. One hit withholds the whole text; otherwise a length-limited excerpt is
 * shown.
 */
#include "translation/server_text.hpp"

#include <array>
#include <unordered_set>
#include <utility>

#include "platform/console.hpp"

namespace translation {

namespace {

// Rounds of unescaping tried: a key escaped twice over (%252F) is still found.
constexpr int kMaxRounds = 4;
// Stands for a character that no key holds (keys are visible ASCII).
constexpr char kNotInKeys = '\x01';

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number written in `digits` in `base` (10 or 16), or -1 when it is not one.
long number_of(std::string_view digits, int base) {
    // Seven digits at most keep the value inside a 32-bit long: seven hex digits reach 268435455.
    if (digits.empty() || digits.size() > 7) return -1;
    long value = 0;
    for (const char c : digits) {
        const int digit = hex_digit(c);
        if (digit < 0 || digit >= base) return -1;
        value = value * base + digit;
    }
    return value;
}

char character_of(long code) { return code > 0 && code < 0x80 ? static_cast<char>(code) : kNotInKeys; }

// The character an escape at the start of `text` stands for, and its length; {0, 0} when none starts there.
std::pair<char, std::size_t> escape_at(std::string_view text) {
    if (text.size() >= 6 && text.starts_with("\\u")) {
        const long code = number_of(text.substr(2, 4), 16);
        if (code >= 0) return {character_of(code), 6};
    }
    // Escapes such as \n stand for control characters, so they become the placeholder, which
    // breaks a run instead of joining its two sides.
    if (text.size() >= 2 && text[0] == '\\' && std::string_view("\"\\/bfnrt").find(text[1]) != std::string_view::npos)
        return {std::string_view("\"\\/").find(text[1]) != std::string_view::npos ? text[1] : kNotInKeys, 2};
    if (text.size() >= 3 && text[0] == '%' && hex_digit(text[1]) >= 0 && hex_digit(text[2]) >= 0)
        return {character_of(hex_digit(text[1]) * 16 + hex_digit(text[2])), 3};
    if (!text.starts_with("&")) return {0, 0};
    const std::size_t end = text.find(';');
    // The semicolon may stand at index 10 at most, which leaves room for #x and seven digits.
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

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

bool repeats_key(std::string_view text, std::string_view key) {
    if (key.empty()) return false;
    const std::string lowered_key = lower(key);
    // A key of 4 characters gives one run of 4; one of 8 gives three runs of 6.
    const std::size_t run = std::min(kKeyRun, lowered_key.size());
    // The set holds views into lowered_key, which must stay alive and unchanged until the search
    // ends.
    std::unordered_set<std::string_view> runs;
    for (std::size_t at = 0; at + run <= lowered_key.size(); ++at)
        runs.insert(std::string_view(lowered_key).substr(at, run));
    std::string form(text);
    for (int round = 0; round <= kMaxRounds; ++round) {
        // Only this copy is lowered: form keeps its case, because names such as amp are matched by
        // case.
        const std::string lowered = lower(form);
        for (std::size_t at = 0; at + run <= lowered.size(); ++at)
            if (runs.contains(std::string_view(lowered).substr(at, run))) return true;
        // %252F becomes %2F in the first round and / in the second.
        std::string next = unescaped_once(form);
        if (next == form) break;
        form = std::move(next);
    }
    return false;
}

std::string server_excerpt(std::string_view text, std::string_view key, std::size_t max_bytes) {
    // The search covers the whole text, not the excerpt, so a key that the cut would shorten still
    // counts.
    return repeats_key(text, key) ? std::string(kKeyWithheld) : platform::excerpt(text, max_bytes);
}

std::string quoted_server_text(std::string_view text, std::string_view key, std::size_t max_bytes) {
    return "« " + server_excerpt(text, key, max_bytes) + " »";
}

}  // namespace translation
