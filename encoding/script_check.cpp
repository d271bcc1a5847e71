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

namespace translation {

namespace {

constexpr std::size_t kMinLetters = 20;
constexpr std::size_t kMajorityPercent = 80;

struct LanguageScripts {
    std::string_view codes;  // separated by spaces
    std::array<UScriptCode, 3> scripts;
};

constexpr UScriptCode kNone = USCRIPT_INVALID_CODE;

// The scripts each language is written in. Serbian is written in both Cyrillic
// and Latin; Japanese mixes kana and Han; Korean may hold Han (hanja).
constexpr LanguageScripts kScripts[] = {
    {"en fr de es it pt ca gl eu nl da nb no nn sv fi is ga id ms pl cs sk hu sl hr bs ro tr lt lv et vi sq eo az "
     "tl sw cy mt af lb oc br gd",
     {USCRIPT_LATIN, kNone, kNone}},
    {"ru uk be bg mk kk ky mn tg", {USCRIPT_CYRILLIC, kNone, kNone}},
    {"sr", {USCRIPT_CYRILLIC, USCRIPT_LATIN, kNone}},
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
};

const LanguageScripts* scripts_of(std::string_view source_lang) {
    const std::string row = table_code(source_lang);
    for (const LanguageScripts& language : kScripts)
        if (among_codes(language.codes, row)) return &language;
    return nullptr;
}

// The letters of each script in a cue's text, outside its tags (<i>, {\an8}), whose
// Latin names would count for the Latin script.
void count_letters(std::string_view text, std::map<UScriptCode, std::size_t>& counts) {
    char32_t closing = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::length_at(text, at);
        const char32_t c = utf8::decode_at(text, at, length);
        at += length;
        if (closing != 0) {
            closing = c == closing ? 0 : closing;
        } else if (c == '<' || c == '{') {
            closing = c == '<' ? '>' : '}';
        } else if (u_isalpha(static_cast<UChar32>(c))) {
            UErrorCode error = U_ZERO_ERROR;
            const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
            if (U_SUCCESS(error) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) ++counts[script];
        }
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
    std::map<UScriptCode, std::size_t> counts;
    for (const subtitles::Subtitle& cue : document.subtitles)
        if (!cue.kept) count_letters(cue.text, counts);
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

}  // namespace translation
