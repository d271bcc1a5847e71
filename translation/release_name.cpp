#include "translation/release_name.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "utf8/ascii.hpp"

namespace translation {

namespace {

// The names of the usual languages in file names: the code of two letters,
// the codes of three (bibliographic and terminological), the English name and
// the language's own, without accents. Lower case, separated by spaces.
constexpr std::array<std::string_view, 46> kLanguageNames = {
    "ar ara arabic",
    "bg bul bulgarian",
    "bn ben bengali bangla",
    "ca cat catalan catala",
    "cs ces cze czech cesky cestina",
    "da dan danish dansk",
    "de deu ger german deutsch",
    "el ell gre greek",
    "en eng english",
    "eo epo esperanto",
    "es spa spanish espanol castellano",
    "et est estonian eesti",
    "eu eus baq basque euskara",
    "fa fas per persian farsi",
    "fi fin finnish suomi",
    "fr fra fre french francais",
    "ga gle irish gaeilge",
    "gl glg galician galego",
    "he heb hebrew",
    "hi hin hindi",
    "hr hrv croatian hrvatski",
    "hu hun hungarian magyar",
    "id ind indonesian bahasa",
    "is isl ice icelandic islenska",
    "it ita italian italiano",
    "ja jpn japanese",
    "ko kor korean",
    "lt lit lithuanian lietuviu",
    "lv lav latvian latviesu",
    "ms msa may malay melayu",
    "nb nob norwegian norsk bokmal",
    "nl nld dut dutch nederlands flemish",
    "no nor norwegian norsk",
    "oc oci occitan",
    "pl pol polish polski",
    "pt por portuguese portugues",
    "ro ron rum romanian romana",
    "ru rus russian",
    "sk slk slo slovak slovencina",
    "sl slv slovenian slovene slovenscina",
    "sr srp serbian srpski",
    "sv swe swedish svenska",
    "th tha thai",
    "tr tur turkish turkce",
    "uk ukr ukrainian",
    "zh zho chi chinese",
};

constexpr std::array<std::string_view, 5> kFlags = {"forced", "sdh", "hi", "cc", "default"};

using utf8::ascii::lowered;

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t space = std::min(text.find(' ', start), text.size());
        if (space > start) result.emplace_back(text.substr(start, space - start));
        start = space + 1;
    }
    return result;
}

// Every token that names the source language: its code as typed, the code's
// first part ("pt" of "pt-BR"), and what the table holds for that part.
std::vector<std::string> language_tokens(std::string_view source_lang) {
    std::vector<std::string> tokens = {lowered(source_lang)};
    const std::string base = lowered(source_lang.substr(0, source_lang.find_first_of("-_")));
    tokens.push_back(base);
    for (const std::string_view row : kLanguageNames) {
        std::vector<std::string> names = words(row);
        if (std::find(names.begin(), names.end(), base) == names.end()) continue;
        tokens.insert(tokens.end(), names.begin(), names.end());
    }
    return tokens;
}

// Whether `token` (lower case) names the language of `language`, alone or with a
// region: "en", "en-us", "en_gb", "es-419".
bool names_language(const std::string& token, const std::vector<std::string>& language) {
    if (std::find(language.begin(), language.end(), token) != language.end()) return true;
    const std::size_t separator = token.find_first_of("-_");
    if (separator == std::string::npos) return false;
    const std::string_view region = std::string_view(token).substr(separator + 1);
    const auto all = [region](bool (*kind)(char)) { return std::all_of(region.begin(), region.end(), kind); };
    const bool is_region =
        (region.size() == 2 && all(utf8::ascii::is_letter)) || (region.size() == 3 && all(utf8::ascii::is_digit));
    return is_region && std::find(language.begin(), language.end(), token.substr(0, separator)) != language.end();
}

// Whether `token` (lower case) names any language of the table, alone or with a region.
bool names_some_language(const std::string& token) {
    const std::string base = token.substr(0, token.find_first_of("-_"));
    for (const std::string_view row : kLanguageNames) {
        const std::vector<std::string> names = words(row);
        if (std::find(names.begin(), names.end(), base) != names.end()) return names_language(token, names);
    }
    return false;
}

}  // namespace

std::string foreign_language(std::string_view name, std::string_view source_lang) {
    std::size_t end = name.size();
    for (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0; dot = name.rfind('.', end - 1)) {
        if (name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) break;  // the first token stays
        const std::string folded = lowered(name.substr(dot + 1, end - dot - 1));
        if (std::find(kFlags.begin(), kFlags.end(), folded) != kFlags.end()) {
            end = dot;
            continue;
        }
        if (!names_some_language(folded) || names_language(folded, language_tokens(source_lang))) return "";
        return std::string(name.substr(dot + 1, end - dot - 1));
    }
    return "";
}

ReleaseName split_release_name(std::string_view name, std::string_view source_lang) {
    const std::vector<std::string> language = language_tokens(source_lang);
    std::vector<std::string_view> flags;
    std::size_t end = name.size();
    for (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0; dot = name.rfind('.', end - 1)) {
        if (name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) break;  // the first token stays
        const std::string_view token = name.substr(dot + 1, end - dot - 1);
        const std::string folded = lowered(token);
        const bool is_language = names_language(folded, language);
        const bool is_flag = std::find(kFlags.begin(), kFlags.end(), folded) != kFlags.end();
        if (!is_language && !is_flag) break;
        if (is_flag && !is_language) flags.insert(flags.begin(), token);
        end = dot;
        if (end == 0) break;
    }
    // A title never starts with a dot: its output would be a hidden file.
    std::string_view title = name.substr(0, end);
    if (title.find_first_not_of('.') != std::string_view::npos) title.remove_prefix(title.find_first_not_of('.'));
    ReleaseName result{std::string(title), {}};
    for (const std::string_view flag : flags) result.flags.append(".").append(flag);
    return result;
}

}  // namespace translation
