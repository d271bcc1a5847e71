// How the tables of encoding/ find a language by the code given for it.
#pragma once

#include <string>
#include <string_view>

namespace encoding {

// The code a table row holds for a language code: lower case, without its region
// or script ("pt-BR" is "pt"), except traditional Chinese ("zh-Hant", "zh-TW",
// "zh-HK", "zh-MO"), which is "zt" as LibreTranslate names it.
inline std::string table_code(std::string_view code) {
    std::string lower;
    for (const char c : code) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const std::size_t cut = lower.find_first_of("-_");
    const std::string primary = lower.substr(0, cut);
    if (primary == "zh" && cut != std::string::npos) {
        const std::string region = lower.substr(cut + 1);
        if (region == "hant" || region == "tw" || region == "hk" || region == "mo") return "zt";
    }
    return primary;
}

// Whether `code` is one of `codes`, separated by spaces ("nb no nn").
inline bool among_codes(std::string_view codes, std::string_view code) {
    while (!codes.empty()) {
        const std::size_t space = codes.find(' ');
        if (codes.substr(0, space) == code) return true;
        codes = space == std::string_view::npos ? std::string_view() : codes.substr(space + 1);
    }
    return false;
}

}  // namespace encoding
