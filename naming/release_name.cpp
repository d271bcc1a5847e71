#include "naming/release_name.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "utf8/ascii.hpp"

namespace naming {

namespace {

// The names of the usual languages in file names: the code of two letters,
// the codes of three (bibliographic and terminological, ISO 639-2 and 639-3),
// the English name and the language's own, without accents; then the old codes
// (iw, ji) and those of Bazarr (pb, zt, ze). A code of two letters that is a
// common English word ("be", "my", "am", "so", "in") is left out, so that a
// title ending in it ("Let It Be") is no language. Lower case, separated by spaces.
constexpr auto kLanguageNames = std::to_array<std::string_view>({
    "af afr afrikaans",
    "amh amharic",
    "ar ara arabic",
    "az aze azerbaijani azeri",
    "bel belarusian",
    "bg bul bulgarian",
    "bn ben bengali bangla",
    "bs bos bosnian bosanski",
    "ca cat catalan catala",
    "cs ces cze czech cesky cestina",
    "cy cym wel welsh cymraeg",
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
    "fil tl tgl filipino tagalog",
    "fr fra fre french francais",
    "ga gle irish gaeilge",
    "gl glg galician galego",
    "gu guj gujarati",
    "he heb hebrew iw",
    "hi hin hindi",
    "hr hrv croatian hrvatski",
    "hu hun hungarian magyar",
    "hy hye arm armenian",
    "id ind indonesian bahasa",
    "is isl ice icelandic islenska",
    "it ita italian italiano",
    "ja jpn japanese",
    "ka kat geo georgian",
    "kk kaz kazakh",
    "km khm khmer",
    "kn kan kannada",
    "ko kor korean",
    "ku kur kurdish",
    "lb ltz luxembourgish",
    "lt lit lithuanian lietuviu",
    "lv lav latvian latviesu",
    "mk mkd mac macedonian",
    "ml mal malayalam",
    "mn mon mongolian",
    "mr mar marathi",
    "ms msa may malay melayu",
    "mt mlt maltese",
    "mya bur burmese",
    "nb nob norwegian norsk bokmal",
    "ne nep nepali",
    "nl nld dut dutch nederlands flemish",
    "nn nno nynorsk",
    "no nor norwegian norsk",
    "oc oci occitan",
    "pa pan punjabi",
    "pl pol polish polski",
    "ps pus pashto",
    "pt por portuguese portugues pb",
    "ro ron rum romanian romana",
    "ru rus russian",
    "si sin sinhala sinhalese",
    "sk slk slo slovak slovencina",
    "sl slv slovenian slovene slovenscina",
    "som somali",
    "sq sqi alb albanian shqip",
    "sr srp serbian srpski",
    "sv swe swedish svenska",
    "sw swa swahili kiswahili",
    "ta tam tamil",
    "te tel telugu",
    "th tha thai",
    "tr tur turkish turkce",
    "uk ukr ukrainian",
    "ur urd urdu",
    "uz uzb uzbek",
    "vi vie vietnamese",
    "yi yid yiddish ji",
    "zh zho chi chinese zt ze",
    "zu zul zulu",
});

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

// Whether `tags` are subtags that a language's code may bear after it: a script
// of four letters ("hant", "latn"), a region of two letters or three digits
// ("us", "419"), or both in that order ("hant-tw"), after "-" or "_".
bool are_subtags(std::string_view tags) {
    const auto all = [](std::string_view part, bool (*kind)(char)) {
        return std::all_of(part.begin(), part.end(), kind);
    };
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t separator = std::min(tags.find_first_of("-_", start), tags.size());
        parts.push_back(tags.substr(start, separator - start));
        if (separator == tags.size()) break;
        start = separator + 1;
    }
    std::size_t i = 0;
    if (parts[i].size() == 4 && all(parts[i], utf8::ascii::is_letter)) ++i;  // a script
    if (i < parts.size() && ((parts[i].size() == 2 && all(parts[i], utf8::ascii::is_letter)) ||
                             (parts[i].size() == 3 && all(parts[i], utf8::ascii::is_digit))))
        ++i;  // a region
    return i > 0 && i == parts.size();
}

// Whether `token` (lower case) names the language of `language`, alone or with
// a script or a region: "en", "en-us", "en_gb", "es-419", "zh-hant", "sr_latn_rs".
bool names_language(const std::string& token, const std::vector<std::string>& language) {
    if (std::find(language.begin(), language.end(), token) != language.end()) return true;
    const std::size_t separator = token.find_first_of("-_");
    if (separator == std::string::npos) return false;
    return are_subtags(std::string_view(token).substr(separator + 1)) &&
           std::find(language.begin(), language.end(), token.substr(0, separator)) != language.end();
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

// Whether `token`, as written, may be a language tag in a title: the code's
// first part in lower case ("fr", "pt-BR", "zh-Hant", "fil"), and a language's
// name in lower case too ("german"). A capital makes a title's word of it:
// "Stephen.King.It", "Dr.No", "The.Good.German".
bool written_as_tag(std::string_view token) {
    const std::string_view base = token.substr(0, token.find_first_of("-_"));
    return lowered(base) == base;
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
        const std::string_view token = name.substr(dot + 1, end - dot - 1);
        if (!written_as_tag(token) || !names_some_language(folded) ||
            names_language(folded, language_tokens(source_lang)))
            return "";
        return std::string(token);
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

}  // namespace naming
