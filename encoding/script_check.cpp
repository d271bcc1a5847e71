#include "encoding/script_check.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "encoding/language_code.hpp"
#include "encoding/reading.hpp"
#include "utf8/utf8.hpp"

namespace encoding {

namespace {

constexpr std::size_t kMinLetters = 20;
constexpr std::size_t kMajorityPercent = 80;

struct LanguageScripts {
    std::string_view codes;  // separated by spaces
    std::array<UScriptCode, 3> scripts;
};

constexpr UScriptCode kNone = USCRIPT_INVALID_CODE;

// The scripts each language is written in. Serbian, Bosnian and Serbo-Croatian
// are written in both Cyrillic and Latin, and so are the Turkic languages that
// left Cyrillic for Latin (Uzbek, Kazakh, Turkmen, Tatar; Azerbaijani, also in
// Arabic in Iran); Malay in Latin and in Jawi, Kurdish in Latin and in Arabic,
// Punjabi in Gurmukhi and in Shahmukhi, Sindhi and Kashmiri in Arabic and in
// Devanagari, Uyghur in Arabic, Latin and Cyrillic, Mongolian in Cyrillic and in
// its own script. Japanese mixes kana and Han (romaji is not sent as Japanese: a
// Latin file given as ja is far likelier another language, and the engines
// translate Japanese from its own script); Korean may hold Han (hanja).
constexpr LanguageScripts kScripts[] = {
    {"en fr de es it pt ca gl eu nl da nb no nn sv fi is ga id pl cs sk hu sl hr ro tr lt lv et vi sq eo tl sw cy "
     "mt af lb oc br gd",
     {USCRIPT_LATIN, kNone, kNone}},
    {"ru uk be bg mk ky tg", {USCRIPT_CYRILLIC, kNone, kNone}},
    {"sr bs sh uz kk tk tt", {USCRIPT_CYRILLIC, USCRIPT_LATIN, kNone}},
    {"az", {USCRIPT_LATIN, USCRIPT_CYRILLIC, USCRIPT_ARABIC}},
    {"ug", {USCRIPT_ARABIC, USCRIPT_LATIN, USCRIPT_CYRILLIC}},
    {"mn", {USCRIPT_CYRILLIC, USCRIPT_MONGOLIAN, kNone}},
    {"ms ku", {USCRIPT_LATIN, USCRIPT_ARABIC, kNone}},
    {"pa", {USCRIPT_GURMUKHI, USCRIPT_ARABIC, kNone}},
    {"sd ks", {USCRIPT_ARABIC, USCRIPT_DEVANAGARI, kNone}},
    {"el", {USCRIPT_GREEK, kNone, kNone}},
    {"he iw yi", {USCRIPT_HEBREW, kNone, kNone}},
    {"ar fa ur ps", {USCRIPT_ARABIC, kNone, kNone}},
    {"th", {USCRIPT_THAI, kNone, kNone}},
    {"hi mr ne", {USCRIPT_DEVANAGARI, kNone, kNone}},
    {"ka", {USCRIPT_GEORGIAN, kNone, kNone}},
    {"hy", {USCRIPT_ARMENIAN, kNone, kNone}},
    {"zh zt", {USCRIPT_HAN, USCRIPT_BOPOMOFO, kNone}},
    {"ja", {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA}},
    {"ko", {USCRIPT_HANGUL, USCRIPT_HAN, kNone}},
};

// In French, as the message names them.
const std::map<UScriptCode, std::string_view> kNames = {
    {USCRIPT_LATIN, "alphabet latin"},
    {USCRIPT_CYRILLIC, "cyrillique"},
    {USCRIPT_GREEK, "alphabet grec"},
    {USCRIPT_HEBREW, "alphabet hébreu"},
    {USCRIPT_ARABIC, "alphabet arabe"},
    {USCRIPT_THAI, "alphabet thaï"},
    {USCRIPT_DEVANAGARI, "dévanagari"},
    {USCRIPT_GEORGIAN, "alphabet géorgien"},
    {USCRIPT_ARMENIAN, "alphabet arménien"},
    {USCRIPT_HAN, "sinogrammes"},
    {USCRIPT_BOPOMOFO, "bopomofo"},
    {USCRIPT_HIRAGANA, "kana japonais"},
    {USCRIPT_KATAKANA, "kana japonais"},
    {USCRIPT_HANGUL, "hangeul"},
    {USCRIPT_BENGALI, "alphabet bengali"},
    {USCRIPT_TAMIL, "alphabet tamoul"},
    {USCRIPT_ETHIOPIC, "guèze"},
    {USCRIPT_KHMER, "alphabet khmer"},
    {USCRIPT_LAO, "alphabet lao"},
    {USCRIPT_TELUGU, "alphabet télougou"},
    {USCRIPT_GURMUKHI, "gurmukhi"},
    {USCRIPT_MONGOLIAN, "écriture mongole"},
};

const LanguageScripts* scripts_of(std::string_view source_lang) {
    const std::string row = table_code(source_lang);
    for (const LanguageScripts& language : kScripts)
        if (among_codes(language.codes, row)) return &language;
    return nullptr;
}

using Counts = std::map<UScriptCode, std::size_t>;

// `line` without its spans between one of `opening` and the character of `closing`
// at the same place, or as it is when one is left open.
std::u32string without_spans(const std::u32string& line, std::u32string_view opening, std::u32string_view closing) {
    std::u32string text;
    char32_t close = 0;
    for (const char32_t c : line) {
        if (close != 0)
            close = c == close ? 0 : close;
        else if (const std::size_t at = opening.find(c); at != std::u32string_view::npos)
            close = closing[at];
        else
            text += c;
    }
    return close == 0 ? text : line;
}

std::u32string code_points(std::string_view line) {
    std::u32string text;
    utf8::for_each_code_point(line, [&](std::size_t, std::size_t, char32_t c) { text += c; });
    return text;
}

bool is_letter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }

// Where the speaker's name ends in a line that begins with one ("MINSU: ", "- Dr. Kim: "):
// a word or up to three, the first with a capital, then a colon and a space; 0 when none.
std::size_t after_speaker(const std::u32string& line) {
    std::size_t at = line.find_first_not_of(U" \t-–—");
    if (at == std::u32string::npos || !u_isupper(static_cast<UChar32>(line[at]))) return 0;
    std::size_t words = 1;
    for (std::size_t i = at; i < line.size() && i < at + 32; ++i) {
        const char32_t c = line[i];
        if (c == ':') return i + 1 < line.size() && line[i + 1] == ' ' ? i + 1 : 0;
        if (c == ' ') ++words;
        if (words > 3 ||
            !(is_letter(c) || c == ' ' || c == '.' || c == '\'' || c == '-' || u_isdigit(static_cast<UChar32>(c))))
            return 0;
    }
    return 0;
}

void count_letters(std::u32string_view text, Counts& counts) {
    for (const char32_t c : text) {
        if (!is_letter(c)) continue;
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
        if (U_SUCCESS(error) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) ++counts[script];
    }
}

// The letters of each script in a cue's text: of each line, its text beside a
// speaker's name and its bracketed notes, or the whole line when it is nothing else.
void count_cue(std::string_view text, Counts& counts) {
    for (const std::string_view line : utf8::split(text, '\n')) {
        // Outside its tags (<i>, {\an8}), whose Latin names would count for the Latin script.
        const std::u32string whole = without_spans(code_points(line), U"<{", U">}");
        // Without the speaker and the notes in brackets, "(Annyeonghaseyo)", "[door slams]".
        const std::u32string said = without_spans(whole.substr(after_speaker(whole)), U"([", U")]");
        const bool has_text = std::any_of(said.begin(), said.end(), is_letter);
        count_letters(has_text ? said : whole, counts);
    }
}

std::string script_name(UScriptCode script) {
    if (const auto it = kNames.find(script); it != kNames.end()) return std::string(it->second);
    return "écriture " + std::string(uscript_getName(script));
}

}  // namespace

ForeignScript foreign_script(const subtitles::Document& document, std::string_view source_lang) {
    const LanguageScripts* own = scripts_of(source_lang);
    if (own == nullptr) return {};
    Counts counts;
    for (const subtitles::Subtitle& cue : document.subtitles)
        if (!cue.kept) count_cue(cue.text, counts);
    // The letters of the scripts the language does not write, by name: Japanese is
    // kana and Han together, which only together hold the majority.
    std::size_t all = 0;
    std::size_t foreign = 0;
    std::vector<std::pair<std::size_t, std::string>> by_name;
    for (const auto& [script, count] : counts) {
        all += count;
        if (std::find(own->scripts.begin(), own->scripts.end(), script) != own->scripts.end()) continue;
        foreign += count;
        const std::string name = script_name(script);
        const auto named =
            std::find_if(by_name.begin(), by_name.end(), [&](const auto& n) { return n.second == name; });
        if (named == by_name.end())
            by_name.emplace_back(count, name);
        else
            named->first += count;
    }
    if (all < kMinLetters || foreign * 100 < all * kMajorityPercent) return {};
    std::sort(by_name.rbegin(), by_name.rend());
    const bool alone = by_name[0].first * 100 >= all * kMajorityPercent || by_name.size() == 1;
    return {alone ? by_name[0].second : by_name[0].second + " et " + by_name[1].second, foreign * 100 / all, all};
}

void check_script(const subtitles::Document& document, std::string_view source_lang) {
    const ForeignScript foreign = foreign_script(document, source_lang);
    if (foreign.name.empty()) return;
    throw InputError("le texte est écrit en " + foreign.name + " (" + std::to_string(foreign.percent) +
                     " % de ses lettres), pas dans l'écriture de la langue source (" + std::string(source_lang) +
                     ") : rien n'est traduit et le fichier est gardé. Si c'est une autre langue, donnez-la par "
                     "--source_lang.");
}

}  // namespace encoding
