#include "encoding/encoding_choice.hpp"

#include <unicode/uchar.h>
#include <unicode/ucsdet.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <utility>

#include "encoding/language_code.hpp"
#include "encoding/text_encoding.hpp"
#include "platform/console.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace encoding {

namespace {

using Range = std::pair<char32_t, char32_t>;

// A language: the codes it goes by, its legacy encodings, most usual first, and
// the letters it writes beyond ASCII, in lower case, or whole blocks of them.
struct Language {
    std::string_view codes;  // several, separated by spaces
    std::string_view name;   // in French
    std::array<std::string_view, 4> encodings;
    std::u32string_view letters;
    std::array<Range, 4> blocks{};
    bool latin = true;  // ASCII letters are its own, not names from elsewhere
};

constexpr std::array<std::string_view, 4> kWestern = {"WINDOWS-1252", "ISO-8859-15", "MACINTOSH", "CP850"};
constexpr std::array<std::string_view, 4> kCentral = {"WINDOWS-1250", "ISO-8859-2", "CP852", "MAC-CENTRALEUROPE"};
constexpr std::array<std::string_view, 4> kBaltic = {"WINDOWS-1257", "ISO-8859-13", "ISO-8859-4"};
constexpr Range kHan = {0x4E00, 0x9FFF};
constexpr Range kHanA = {0x3400, 0x4DBF};
constexpr Range kHanCompatibility = {0xF900, 0xFAFF};

// The encodings in which files of each language were written before UTF-8:
// the Windows "ANSI" code page of the language's locales (Microsoft's table of
// code pages by locale), then the ISO 8859 part that covers it (ECMA-94,
// ECMA-118, ECMA-121, ECMA-128...), the MS-DOS code page (CP850, CP852, CP866)
// and the Mac one that old files still use; KOI8-R (RFC 1489) and KOI8-U
// (RFC 2319) for Cyrillic; for Chinese, Japanese and Korean the national
// standards as written on Windows: GB 18030 (a superset of GBK and GB2312),
// Big5, Shift_JIS (CP932, which keeps "\" and "~" as ASCII, where glibc's
// SHIFT_JIS reads ¥ and ‾), EUC-JP and CP949 (a superset of EUC-KR). Their 7-bit
// forms (ISO-2022-JP, RFC 1468; ISO-2022-KR, RFC 1557; HZ, RFC 1843) show by
// their escapes and are tried on any file that has them. The letters are those
// of each language's alphabet as its orthography gives it, with, for English,
// the accents and ligatures of its usual loanwords (café, naïve, jalapeño, œuvre).
constexpr Language kLanguages[] = {
    {"en", "anglais", kWestern, U"àâçéèêëïñôöüæœ"},
    {"fr", "français", kWestern, U"àâäæçéèêëîïôœùûüÿ"},
    {"de", "allemand", kWestern, U"äöüßé"},
    {"es", "espagnol", kWestern, U"áéíñóúü"},
    {"it", "italien", kWestern, U"àèéìíîòóùú"},
    {"pt", "portugais", kWestern, U"áàâãçéêíóôõúü"},
    {"ca", "catalan", kWestern, U"àçéèíïóòúü"},
    {"gl", "galicien", kWestern, U"áéíñóúü"},
    {"eu", "basque", kWestern, U"ñü"},
    {"nl", "néerlandais", kWestern, U"éèëïóöüç"},
    {"da", "danois", kWestern, U"æøåé"},
    {"nb no nn", "norvégien", kWestern, U"æøåéèóòô"},
    {"sv", "suédois", kWestern, U"åäöé"},
    {"fi", "finnois", kWestern, U"äöåšž"},
    {"is", "islandais", kWestern, U"áðéíóúýþæö"},
    {"ga", "irlandais", kWestern, U"áéíóú"},
    {"id ms", "indonésien", kWestern, U""},
    {"pl", "polonais", kCentral, U"ąćęłńóśźż"},
    {"cs", "tchèque", kCentral, U"áčďéěíňóřšťúůýž"},
    {"sk", "slovaque", kCentral, U"áäčďéíĺľňóôŕšťúýž"},
    {"hu", "hongrois", kCentral, U"áéíóöőúüű"},
    {"sl", "slovène", kCentral, U"čšž"},
    {"hr bs", "croate", kCentral, U"čćđšž"},
    {"ro", "roumain", {"WINDOWS-1250", "ISO-8859-16", "ISO-8859-2"}, U"ăâîșşțţ"},
    {"ru", "russe", {"WINDOWS-1251", "KOI8-R", "KOI8-U", "CP866"}, U"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", {}, false},
    {"uk", "ukrainien", {"WINDOWS-1251", "KOI8-U", "CP866"}, U"абвгґдеєжзиіїйклмнопрстуфхцчшщьюя", {}, false},
    {"be", "biélorusse", {"WINDOWS-1251", "KOI8-U", "CP866"}, U"абвгдеёжзійклмнопрстуўфхцчшыьэюя", {}, false},
    {"bg", "bulgare", {"WINDOWS-1251", "KOI8-R", "CP866"}, U"абвгдежзийклмнопрстуфхцчшщъьюяѝ", {}, false},
    {"mk", "macédonien", {"WINDOWS-1251"}, U"абвгдѓежзѕијклљмнњопрстќуфхцчџш", {}, false},
    {"sr", "serbe", {"WINDOWS-1251", "WINDOWS-1250"}, U"абвгдђежзијклљмнњопрстћуфхцчџшčćđšž"},
    {"el", "grec", {"WINDOWS-1253", "ISO-8859-7"}, U"αβγδεζηθικλμνξοπρστυφχψωάέήίόύώϊϋΐΰς", {}, false},
    {"tr", "turc", {"WINDOWS-1254", "ISO-8859-9"}, U"çğıöşüâîû"},
    {"he iw", "hébreu", {"WINDOWS-1255", "ISO-8859-8"}, U"", {Range{0x05B0, 0x05F4}}, false},
    {"ar", "arabe", {"WINDOWS-1256", "ISO-8859-6"}, U"", {Range{0x0600, 0x06FF}}, false},
    {"fa", "persan", {"WINDOWS-1256"}, U"", {Range{0x0600, 0x06FF}}, false},
    {"ur", "ourdou", {"WINDOWS-1256"}, U"", {Range{0x0600, 0x06FF}}, false},
    {"lt", "lituanien", kBaltic, U"ąčęėįšųūž"},
    {"lv", "letton", kBaltic, U"āčēģīķļņšūž"},
    {"et", "estonien", {"WINDOWS-1257", "ISO-8859-15", "WINDOWS-1252"}, U"äöõüšž"},
    {"vi", "vietnamien", {"WINDOWS-1258"}, U"àáâãèéêìíòóôõùúýăđĩũơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ"},
    {"th", "thaï", {"CP874", "TIS-620"}, U"", {Range{0x0E01, 0x0E5B}}, false},
    {"zh", "chinois", {"GB18030", "BIG5", "HZ"}, U"", {kHan, kHanA, kHanCompatibility}, false},
    {"zt",
     "chinois traditionnel",
     {"BIG5", "GB18030"},
     U"",
     {kHan, kHanA, kHanCompatibility, Range{0x3100, 0x312F}},
     false},
    {"ja",
     "japonais",
     {"CP932", "EUC-JP", "ISO-2022-JP"},
     U"",
     {Range{0x3041, 0x30FF}, kHan, kHanA, kHanCompatibility},
     false},
    {"ko",
     "coréen",
     {"CP949", "ISO-2022-KR"},
     U"",
     {Range{0xAC00, 0xD7A3}, Range{0x3131, 0x318E}, Range{0x1100, 0x11FF}},
     false},
};

const Language* find_language(std::string_view code) {
    const std::string row = table_code(code);
    for (const Language& language : kLanguages)
        if (among_codes(language.codes, row)) return &language;
    return nullptr;
}

// A letter beyond ASCII in a reading: how often, and how often beside another letter
// (the evidence of a reading, "café", where a letter alone or glued to digits, "5Ç",
// is none), of those in a word that begins with a capital.
struct LetterCount {
    std::size_t all = 0;
    std::size_t in_words = 0;
    std::size_t in_names = 0;
};

// What one reading holds, beyond plain ASCII.
struct Tally {
    std::unordered_map<char32_t, LetterCount> letters;  // beyond ASCII, in lower case
    std::size_t fitting = 0;                            // punctuation, spaces, marks on letters, usual symbols
    std::size_t junk = 0;          // controls, private use, unassigned, box drawing, symbols inside words
    std::size_t odd = 0;           // symbols that subtitles seldom hold
    std::size_t case_breaks = 0;   // a capital right after a small letter, one of them beyond ASCII
    std::size_t rare_han = 0;      // Han characters outside everyday use
    std::size_t outside_jis = 0;   // Han characters that Japanese encodings lack (JIS X 0208)
    std::size_t capitals = 0;      // letters beyond ASCII, in upper case
    std::size_t small = 0;         // and in lower case
    std::size_t other_script = 0;  // signs that are not letters, of one script but Latin (׳ ؛ ๗ ｣), joiners
    std::size_t numero = 0;        // №, which only Cyrillic texts write
};

constexpr Range kCommonHanSpan = {0x4E00, 0x9FFF};

// Which Han characters of the common span the rows of a double-byte encoding hold.
class HanSet {
public:
    HanSet() : set_(kCommonHanSpan.second - kCommonHanSpan.first + 1) {}

    // The characters of rows `first_lead` to `last_lead` of `encoding`, with these trail bytes.
    void add(const char* encoding, int first_lead, int last_lead, const std::vector<Range>& trails) {
        for (int lead = first_lead; lead <= last_lead; ++lead) {
            std::string row;
            for (const Range& trail : trails)
                for (char32_t t = trail.first; t <= trail.second; ++t) {
                    row += static_cast<char>(lead);
                    row += static_cast<char>(t);
                }
            for (std::size_t at = 0; at < row.size(); at += 2) {  // pair by pair: a row may have gaps
                std::string converted;
                try {
                    converted = encoding::convert_to_utf8(std::string_view(row).substr(at, 2), encoding);
                } catch (const encoding::EncodingError&) {
                    continue;
                }
                const char32_t c = converted.empty() ? 0 : utf8::decode_at(converted, 0, utf8::length_at(converted, 0));
                if (in_span(c)) set_[c - kCommonHanSpan.first] = true;
            }
        }
    }

    bool has(char32_t c) const { return in_span(c) && set_[c - kCommonHanSpan.first]; }

    static bool in_span(char32_t c) { return c >= kCommonHanSpan.first && c <= kCommonHanSpan.second; }

private:
    std::vector<bool> set_;
};

// The Han characters in everyday use: the first levels of GB2312 (3755 characters),
// Big5 (5401) and JIS X 0208 (2965). A double-byte text read in the wrong encoding
// gives Han characters too, but mostly rare ones.
bool rare_han(char32_t c) {
    static const HanSet common = [] {
        HanSet set;
        set.add("GB2312", 0xB0, 0xD7, {{0xA1, 0xFE}});
        set.add("BIG5", 0xA4, 0xC6, {{0x40, 0x7E}, {0xA1, 0xFE}});
        set.add("EUC-JP", 0xB0, 0xCF, {{0xA1, 0xFE}});
        return set;
    }();
    return HanSet::in_span(c) && !common.has(c);
}

// Whether a Han character is one that Japanese text can hold: both levels of JIS X
// 0208. Japanese read as Chinese keeps its kana (GB2312 has them too) but turns its
// kanji into simplified characters that Japanese lacks.
bool outside_jis(char32_t c) {
    static const HanSet jis = [] {
        HanSet set;
        set.add("EUC-JP", 0xB0, 0xF4, {{0xA1, 0xFE}});
        return set;
    }();
    return HanSet::in_span(c) && !jis.has(c);
}

bool is_letter(char32_t c) {
    return c < 0x80 ? utf8::ascii::is_letter(static_cast<char>(c)) : u_isalpha(static_cast<UChar32>(c)) != 0;
}

// Symbols that subtitles do hold, and the invisible marks of direction: right
// beside a word, not inside one.
bool usual_symbol(char32_t c) {
    constexpr std::u32string_view kUsual = U"€£¥¢°♪♫♩♬№©®™½¼¾×÷±µ";
    return kUsual.find(c) != std::u32string_view::npos || u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

// Used as apostrophes, even inside words.
bool apostrophe_like(char32_t c) { return c == U'´' || c == U'`' || c == U'ʼ'; }

enum class Kind { letter, mark, fitting, junk, symbol };

UScriptCode script_of(char32_t c) {
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
    return U_FAILURE(error) ? USCRIPT_COMMON : script;
}

bool writes_together(UScriptCode a, UScriptCode b) {
    const auto east_asian = [](UScriptCode s) {
        return s == USCRIPT_HAN || s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA || s == USCRIPT_HANGUL ||
               s == USCRIPT_BOPOMOFO;
    };
    return a == b || a == USCRIPT_COMMON || a == USCRIPT_INHERITED || b == USCRIPT_COMMON || b == USCRIPT_INHERITED ||
           (east_asian(a) && east_asian(b));
}

// Two letters of different scripts inside one word ("You知e", "Youוre", Arabic
// beside "é"): what a reading in the wrong encoding makes of a text.
bool scripts_clash(char32_t previous, char32_t c) {
    if (previous < 0x80 && c < 0x80) return false;
    return !writes_together(script_of(previous), script_of(c));
}

Kind kind_of(char32_t c) {
    if (c < 0x80) {
        if (c == '\t' || c == '\n' || c == '\r' || c == '\f') return Kind::fitting;
        if (c < 0x20 || c == 0x7F) return Kind::junk;
        return is_letter(c) ? Kind::letter : Kind::fitting;
    }
    if (c == 0xFFFD || (c >= 0x2500 && c <= 0x259F)) return Kind::junk;  // replacement, box drawing, blocks
    if (c == U'¶' || c == U'§' || c == U'ª' || c == U'º' || c == U'µ') return Kind::symbol;
    if (c == U'¤') return Kind::junk;                     // where ISO-8859-15 has €: no text writes it
    if (c >= 0x02B0 && c <= 0x02FF) return Kind::symbol;  // spacing modifiers, ˆ and ˜ among them
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SURROGATE:
            return Kind::junk;
        case U_FORMAT_CHAR:  // inside a word only the joiners and the soft hyphen
            return c == 0x200C || c == 0x200D || c == 0xAD || c == 0xFEFF ? Kind::fitting : Kind::symbol;
        case U_NON_SPACING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_ENCLOSING_MARK:
            return Kind::mark;
        case U_MATH_SYMBOL:
        case U_CURRENCY_SYMBOL:
        case U_MODIFIER_SYMBOL:
        case U_OTHER_SYMBOL:
        case U_OTHER_NUMBER:
        case U_LETTER_NUMBER:
            return apostrophe_like(c) ? Kind::fitting : Kind::symbol;
        default:
            return is_letter(c) ? Kind::letter : Kind::fitting;
    }
}

// A sign that is not a letter, of scripts other than Latin only (the Hebrew geresh,
// the Arabic semicolon, Thai digits, half-width CJK brackets), or a joiner or
// mark of direction: in a Latin text, the sign of a code page of another script.
bool of_another_script(char32_t c) {
    if (c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F || c == 0x061C) return true;
    // Latin-1 to IPA, and the general punctuation to the arrows and shapes: Latin or common.
    if (c < 0x0370 || (c >= 0x2000 && c <= 0x2BFF) || is_letter(c)) return false;
    UErrorCode error = U_ZERO_ERROR;
    std::array<UScriptCode, 8> scripts{};
    const int32_t n = uscript_getScriptExtensions(static_cast<UChar32>(c), scripts.data(), scripts.size(), &error);
    if (U_FAILURE(error) || n <= 0) return false;
    return std::none_of(scripts.begin(), scripts.begin() + n, [](UScriptCode s) {
        return s == USCRIPT_COMMON || s == USCRIPT_INHERITED || s == USCRIPT_LATIN;
    });
}

// A letter: beyond ASCII, its case; and what it makes of the word it follows. Its count, beyond ASCII.
LetterCount* count_letter(Tally& t, char32_t c, char32_t previous, bool after_letter) {
    LetterCount* entry = nullptr;
    if (c >= 0x80) {
        entry = &t.letters[u_tolower(static_cast<UChar32>(c))];
        ++entry->all;
        t.capitals += u_isupper(static_cast<UChar32>(c)) ? 1 : 0;
        t.small += u_islower(static_cast<UChar32>(c)) ? 1 : 0;
    }
    if (rare_han(c)) ++t.rare_han;
    if (outside_jis(c)) ++t.outside_jis;
    if (!after_letter) return entry;
    if (u_isupper(static_cast<UChar32>(c)) && u_islower(static_cast<UChar32>(previous)) &&
        (c >= 0x80 || previous >= 0x80))
        ++t.case_breaks;
    if (scripts_clash(previous, c)) ++t.junk;
    return entry;
}

std::size_t& symbol_count(Tally& t, char32_t symbol) { return usual_symbol(symbol) ? t.fitting : t.odd; }

// A text walked a code point at a time.
struct Walk {
    Tally t;
    char32_t previous = 0;           // the code point before, 0 at a line start
    std::optional<char32_t> held{};  // a symbol right after a letter: inside a word if a letter follows
    LetterCount* lone = nullptr;     // a letter beyond ASCII after no letter: in a word if a letter follows
    bool capital_word = false;       // the word the walk is in began with a capital
};

// Where a letter stands (`entry`: its count, beyond ASCII): beside another one, it and that one are in a word.
void place_letter(Walk& w, char32_t c, LetterCount* entry, bool after_letter) {
    const auto credit = [&](LetterCount* letter) {
        if (letter == nullptr) return;
        ++letter->in_words;
        letter->in_names += w.capital_word ? 1 : 0;
    };
    if (!after_letter) {
        w.capital_word = c < 0x80 ? c >= 'A' && c <= 'Z' : u_isupper(static_cast<UChar32>(c)) != 0;
        w.lone = entry;
        return;
    }
    credit(w.lone);
    w.lone = nullptr;
    credit(entry);
}

// Counts `c`; false for a mark, after which the letter before stays the one before.
bool count(Walk& w, char32_t c) {
    const Kind kind = kind_of(c);
    if (c >= 0x80 && kind != Kind::letter) {
        w.t.other_script += of_another_script(c) ? 1 : 0;
        w.t.numero += c == U'№' ? 1 : 0;
    }
    if (w.held) {
        ++(kind == Kind::letter ? w.t.junk : symbol_count(w.t, *w.held));
        w.held.reset();
    }
    switch (kind) {
        case Kind::letter: {
            const bool after_letter = is_letter(w.previous);
            place_letter(w, c, count_letter(w.t, c, w.previous, after_letter), after_letter);
            break;
        }
        case Kind::mark:  // on a letter of its own script (or of any, for the combining accents): part of the word
            ++(is_letter(w.previous) && !scripts_clash(w.previous, c) ? w.t.fitting : w.t.odd);
            return false;
        case Kind::junk:
            ++w.t.junk;
            break;
        case Kind::symbol:
            if (is_letter(w.previous))
                w.held = c;
            else
                ++symbol_count(w.t, c);
            break;
        case Kind::fitting:
            w.t.fitting += c >= 0x80 ? 1 : 0;
            break;
    }
    return true;
}

Tally tally(std::string_view text) {
    Walk w;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::length_at(text, at);
        const char32_t c = utf8::decode_at(text, at, length);
        at += length;
        if (count(w, c)) w.previous = c == '\n' ? 0 : c;
    }
    if (w.held) ++symbol_count(w.t, *w.held);
    return w.t;
}

bool in_blocks(const Language& language, char32_t c) {
    return std::any_of(language.blocks.begin(), language.blocks.end(),
                       [c](const Range& r) { return r.first != 0 && c >= r.first && c <= r.second; });
}

// How a reading fits a language.
struct Fit {
    std::size_t native = 0;  // its letters beyond ASCII
    std::size_t penalty = 0;
    bool plausible = false;
    std::size_t evidence = 0;  // of the native letters, those in words
    std::size_t hard = 0;      // of the penalty, what no odd symbol or letter alone explains
};

// Latin letters beyond ASCII: Latin-1 to Latin Extended-B, and Latin Extended Additional.
bool latin_beyond_ascii(char32_t c) { return (c >= 0xC0 && c < 0x250) || (c >= 0x1E00 && c < 0x1F00); }

// The languages written in Windows-1252 first: their subtitles name people of the
// others, whose letters (García, Björk) are no evidence against a reading.
bool western(const Language* language) { return language != nullptr && language->encodings[0] == "WINDOWS-1252"; }

// `detailed`: with the evidence and the hard points, which only the source language needs.
// The letters of a tally that are not the language's: in all, and inside words (names aside where
// foreign letters are at home in names); the language's own go into `f`.
struct Foreign {
    std::size_t all = 0;
    std::size_t in_words = 0;
};

Foreign foreign_letters(const Tally& t, const Language* language, bool detailed, Fit& f) {
    Foreign foreign;
    const bool names_free = western(language);
    detailed = detailed && names_free;
    for (const auto& [letter, counts] : t.letters) {
        const std::size_t count = counts.all;
        const bool own =
            language == nullptr || (letter < 0x80 ? language->latin
                                                  : language->letters.find(letter) != std::u32string_view::npos ||
                                                        in_blocks(*language, letter));
        const std::size_t in_words = detailed ? counts.in_words : 0;
        if (own) {
            f.native += count;
            f.evidence += letter >= 0x80 ? in_words : 0;  // not İ, whose small letter is i
            continue;
        }
        const std::size_t named = names_free && latin_beyond_ascii(letter) ? counts.in_names : 0;
        foreign.all += count - std::min(count, named);
        foreign.in_words += in_words - std::min(in_words, named);
    }
    return foreign;
}

Fit fit(const Tally& t, const Language* language, bool detailed = false) {
    Fit f;
    const Foreign foreign_counts = foreign_letters(t, language, detailed, f);
    const std::size_t foreign = foreign_counts.all;
    const std::size_t foreign_in_words = foreign_counts.in_words;
    const bool japanese = language != nullptr && language->codes == "ja";
    const bool latin = language != nullptr && language->latin;
    const std::size_t other_script = latin ? 2 * t.other_script : 0;
    f.hard = 3 * t.junk + 2 * t.case_breaks + 2 * foreign_in_words + other_script;
    f.penalty = 3 * t.junk + 2 * t.case_breaks + 2 * foreign + t.odd + (japanese ? t.outside_jis : t.rare_han) +
                other_script + (latin ? t.numero : 0);
    // Japanese without kana: Chinese, or a double-byte text read in a Chinese encoding.
    if (japanese && f.native >= 10) {
        std::size_t kana = 0;
        for (const auto& [letter, count] : t.letters) kana += letter >= 0x3041 && letter <= 0x30FF ? count.all : 0;
        if (kana * 10 < f.native) f.penalty += f.native;
    }
    // Cyrillic or Greek without a single capital, or without a small letter: a text
    // of a script without case (Hebrew, Arabic...) read in their code pages.
    const bool cased = language != nullptr && !language->latin && !language->letters.empty();
    if (cased && f.native >= 40 && (t.capitals == 0 || t.small == 0)) f.penalty += f.native;
    // At most one point against for ten characters beyond ASCII that fit.
    f.plausible = f.penalty * 10 <= f.native + t.fitting;
    return f;
}

// The table language that a reading fits best: the fewest points against, then the most letters.
std::pair<const Language*, Fit> best_language(const Tally& t) {
    std::pair<const Language*, Fit> best = {nullptr, Fit{0, SIZE_MAX, false}};
    for (const Language& language : kLanguages) {
        const Fit f = fit(t, &language);
        if (f.penalty < best.second.penalty || (f.penalty == best.second.penalty && f.native > best.second.native))
            best = {&language, f};
    }
    return best;
}

constexpr std::size_t kSampleBytes = std::size_t{256} * 1024;

bool is_ascii(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The lines that hold bytes beyond ASCII, where readings differ, up to a quarter
// of a mebibyte: enough to decide, and the time and memory of the decision stay bounded.
// A walk rather than utf8::split: it stops at that bound, in a file of up to
// 64 MiB, and keeps each line's end.
std::string lines_beyond_ascii(std::string_view bytes) {
    std::string sample;
    for (std::size_t at = 0; at < bytes.size() && sample.size() < kSampleBytes;) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        const std::string_view line = bytes.substr(at, end - at);
        if (!is_ascii(line)) sample += line;
        at = end;
    }
    return sample;
}

// The start of the text, cut after a line end (or at an even length, for UTF-16).
std::string_view head(std::string_view bytes) {
    if (bytes.size() <= kSampleBytes) return bytes;
    const std::size_t end = bytes.rfind('\n', kSampleBytes);
    return bytes.substr(0, end == std::string_view::npos || end == 0 ? kSampleBytes : end + 1);
}

// The zero bytes of the start of `bytes` by their place in a unit of four.
std::array<std::size_t, 4> zero_bytes(std::string_view bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1 << 16);
    std::array<std::size_t, 4> zero{};
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] == '\0') ++zero[i % 4];
    return zero;
}

// UTF-32 without a byte-order mark: the two high bytes of almost every code unit
// zero (every character below U+10000), the low one almost never. UTF-16 without
// one: text of any script has ASCII in its timing lines, and so a zero byte in
// many of its code units, always on the same side.
std::string unicode_without_mark(std::string_view bytes) {
    const std::array<std::size_t, 4> zero = zero_bytes(bytes);
    const std::size_t quads = std::min<std::size_t>(bytes.size(), 1 << 16) / 4;
    const auto most = [&](std::size_t count) { return count * 10 >= quads * 9; };
    const auto few = [&](std::size_t count) { return count * 20 <= quads; };
    if (quads >= 4 && most(zero[2]) && most(zero[3]) && few(zero[0])) return "UTF-32LE";
    if (quads >= 4 && most(zero[0]) && most(zero[1]) && few(zero[3])) return "UTF-32BE";
    const std::size_t even = zero[0] + zero[2];
    const std::size_t odd = zero[1] + zero[3];
    const std::size_t units = std::min<std::size_t>(bytes.size(), 1 << 16) / 2;
    if (units < 2) return "";
    if (odd * 4 >= units && even * 20 <= odd) return "UTF-16LE";
    if (even * 4 >= units && odd * 20 <= even) return "UTF-16BE";
    return "";
}

bool base64_char(char c) { return utf8::ascii::is_letter_or_digit(c) || c == '+' || c == '/'; }

// The 7-bit encodings whose escapes 7-bit text shows.
std::vector<std::string> seven_bit_candidates(std::string_view bytes) {
    std::vector<std::string> candidates;
    if (bytes.find("\x1B$") != std::string_view::npos) {
        if (bytes.find("\x1B$)C") != std::string_view::npos) candidates.emplace_back("ISO-2022-KR");
        candidates.emplace_back("ISO-2022-JP");
        candidates.emplace_back("ISO-2022-CN");
    }
    if (bytes.find("~{") != std::string_view::npos && bytes.find("~}") != std::string_view::npos)
        candidates.emplace_back("HZ");
    for (std::size_t plus = bytes.find('+'); plus != std::string_view::npos; plus = bytes.find('+', plus + 1))
        if (plus + 1 < bytes.size() && base64_char(bytes[plus + 1]) && bytes[plus + 1] != '+') {
            candidates.emplace_back("UTF-7");
            break;
        }
    return candidates;
}

struct Candidate {
    EncodingReading reading;
    std::string text;
    Tally tally;
    std::size_t best_penalty = SIZE_MAX;  // against the language it fits best
    std::size_t evidence = 0;             // Fit's, for the source language
    std::size_t hard = 0;
};

// The scripts that make a tenth or more of a reading's letters beyond ASCII, in order.
std::vector<UScriptCode> main_scripts(const Tally& t) {
    std::unordered_map<int, std::size_t> counts;
    std::size_t all = 0;
    for (const auto& [letter, count] : t.letters) {
        counts[script_of(letter)] += count.all;
        all += count.all;
    }
    std::vector<UScriptCode> scripts;
    for (const auto& [script, count] : counts)
        if (count * 10 >= all) scripts.push_back(static_cast<UScriptCode>(script));
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

// How sure ICU's detector is, from 0 to 100, that the bytes are in each of the
// double-byte encodings of Chinese, Japanese and Korean: it knows which characters
// each language uses most, where our scores only know which ones it uses at all.
using Confidence = std::unordered_map<std::string, int>;
constexpr int kFairlySure = 50;

Confidence double_byte_confidence(std::string_view sample) {
    static const std::unordered_map<std::string, std::string> ours = {
        {"GB18030", "GB18030"}, {"Big5", "BIG5"}, {"EUC-KR", "CP949"}, {"EUC-JP", "EUC-JP"}, {"Shift_JIS", "CP932"}};
    Confidence confidence;
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open(&status);
    if (U_FAILURE(status)) return confidence;
    const std::string_view bytes = sample.substr(0, std::min(sample.size(), std::size_t{64} * 1024));
    ucsdet_setText(detector, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    int32_t found = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector, &found, &status);
    for (int32_t i = 0; U_SUCCESS(status) && i < found; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        const int32_t value = ucsdet_getConfidence(matches[i], &status);
        if (U_SUCCESS(status) && name != nullptr)
            if (const auto it = ours.find(name); it != ours.end()) confidence[it->second] = value;
    }
    ucsdet_close(detector);
    return confidence;
}

// The name under which double_byte_confidence knows an encoding, whatever the
// alias a detector gave it ("UHC" for CP949, "SHIFT_JIS" for CP932); "" for
// an encoding of none of them.
std::string double_byte_family(const std::string& encoding) {
    static const std::unordered_map<std::string, std::string> families = {
        {"UHC", "CP949"},       {"EUC-KR", "CP949"},  {"CP949", "CP949"},       {"SHIFT_JIS", "CP932"},
        {"SJIS", "CP932"},      {"CP932", "CP932"},   {"WINDOWS-31J", "CP932"}, {"GB2312", "GB18030"},
        {"GBK", "GB18030"},     {"CP936", "GB18030"}, {"GB18030", "GB18030"},   {"BIG5", "BIG5"},
        {"BIG5-HKSCS", "BIG5"}, {"CP950", "BIG5"},    {"EUC-JP", "EUC-JP"}};
    const auto it = families.find(encoding);
    return it == families.end() ? "" : it->second;
}

// Whether a reading in a double-byte encoding of another language, in other
// scripts, fits that language as well as the best reading fits the source
// language, and ICU's detector holds it for likelier, and fairly likely: Korean
// read as Chinese gives everyday Han characters, and a few lines of Chinese read
// in the Thai code page give Thai letters; only frequencies tell them apart.
bool rivalled_in_another_script(const std::vector<Candidate>& readings, const Confidence& confidence) {
    const Candidate& best = readings.front();
    const auto sure = [&](const std::string& encoding) {
        const auto it = confidence.find(double_byte_family(encoding));
        return it == confidence.end() ? 0 : it->second;  // not even among its guesses
    };
    const std::vector<UScriptCode> scripts = main_scripts(best.tally);
    return std::any_of(readings.begin() + 1, readings.end(), [&](const Candidate& c) {
        return !c.reading.language.empty() && c.best_penalty <= best.reading.penalty &&
               sure(c.reading.encoding) > std::max(sure(best.reading.encoding), kFairlySure - 1) &&
               main_scripts(c.tally) != scripts;
    });
}

// Each candidate read once; readings that give the same text as an earlier one are dropped.
std::vector<Candidate> read_each(std::string_view sample, const std::vector<std::string>& encodings) {
    std::vector<Candidate> readings;
    std::vector<std::string> tried;
    for (const std::string& encoding : encodings) {
        const std::string name = utf8::ascii::uppered(encoding);
        if (std::find(tried.begin(), tried.end(), name) != tried.end()) continue;
        tried.push_back(name);
        Candidate candidate;
        candidate.reading.encoding = name;
        try {
            candidate.text = name == "UTF-8" ? std::string(sample) : encoding::convert_to_utf8(sample, name);
        } catch (const encoding::EncodingError&) {
            continue;  // not this one
        }
        if (std::any_of(readings.begin(), readings.end(), [&](const Candidate& c) { return c.text == candidate.text; }))
            continue;
        candidate.tally = tally(candidate.text);
        readings.push_back(std::move(candidate));
    }
    return readings;
}

std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(line.find_first_of(" \t\r\n", start), line.size());
        words.emplace_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// The first word where two readings part, as `a` gives it; "" when they never do line by line.
std::string first_difference(std::string_view a, std::string_view b) {
    const auto lines_a = utf8::split(a, '\n');
    const auto lines_b = utf8::split(b, '\n');
    for (std::size_t i = 0; i < std::min(lines_a.size(), lines_b.size()); ++i) {
        if (lines_a[i] == lines_b[i]) continue;
        const auto words_a = words_of(lines_a[i]);
        const auto words_b = words_of(lines_b[i]);
        for (std::size_t w = 0; w < words_a.size(); ++w)
            if (w >= words_b.size() || words_a[w] != words_b[w]) return words_a[w];
        return words_a.empty() ? "" : words_a.back();
    }
    return "";
}

// The first word beyond ASCII.
std::string first_word_beyond_ascii(std::string_view text) {
    for (const std::string_view line : utf8::split(text, '\n'))
        for (const std::string& word : words_of(line))
            if (!is_ascii(word)) return word;
    return "";
}

void add_samples(std::vector<Candidate>& readings) {
    for (std::size_t i = 0; i < readings.size() && i < 3; ++i) {
        std::string word = first_difference(readings[i].text, readings[i == 0 && readings.size() > 1 ? 1 : 0].text);
        if (word.empty()) word = first_word_beyond_ascii(readings[i].text);
        readings[i].reading.sample = platform::excerpt(word, 40);
    }
}

// 7-bit text stays as it is unless another reading gives more than ASCII, and fits.
void keep_plain_unless_beaten(std::vector<Candidate>& readings, EncodingDecision& decision) {
    const auto plain = std::find_if(readings.begin(), readings.end(),
                                    [](const Candidate& c) { return c.reading.encoding == "UTF-8"; });
    if (plain == readings.end() || !plain->reading.plausible) return;
    const Candidate& best = readings.front();
    // A few letters at least: "+1234-" in plain text also reads as UTF-7, as one character.
    const bool gives_more = best.reading.letters + best.tally.fitting >= 3;
    if (decision.decided && plain != readings.begin() && gives_more) return;
    // Escapes that read as another language: that file is not to be sent as it is either.
    const bool escapes_read_elsewhere = std::any_of(readings.begin(), readings.end(), [](const Candidate& c) {
        const std::string& e = c.reading.encoding;
        std::size_t letters = 0;
        for (const auto& [letter, count] : c.tally.letters) letters += count.all;
        return (e.starts_with("ISO-2022") || e == "HZ") && !c.reading.language.empty() && letters >= 3;
    });
    if (escapes_read_elsewhere) {
        decision.decided = false;
        return;
    }
    std::rotate(readings.begin(), plain, plain + 1);
    decision.decided = true;
}

// Whether two readings differ only where one has a letter with a comma below
// (ș ț, Romanian's own) and the other the same letter with a cedilla (ş ţ, what
// the older code pages gave for it): Romanian read either way reads right.
constexpr std::string_view kCommaLetters[] = {"ș", "ț", "Ș", "Ț"};

bool same_but_for_cedillas(std::string_view a, std::string_view b) {
    const auto fold = [](char32_t c) -> char32_t {
        switch (c) {
            case U'ș':
                return U'ş';
            case U'Ș':
                return U'Ş';
            case U'ț':
                return U'ţ';
            case U'Ț':
                return U'Ţ';
            default:
                return c;
        }
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::size_t la = utf8::length_at(a, i);
        const std::size_t lb = utf8::length_at(b, j);
        const char32_t x = utf8::decode_at(a, i, la);
        const char32_t y = utf8::decode_at(b, j, lb);
        if (fold(x) != fold(y)) return false;
        i += la;
        j += lb;
    }
    return i == a.size() && j == b.size();
}

// Scores each reading against the language (against the one it fits best, for a
// language the table lacks); returns the fewest points against a reading that
// fits another language better than the source's.
std::size_t score(std::vector<Candidate>& readings, const Language* language) {
    std::size_t elsewhere = SIZE_MAX;
    for (Candidate& candidate : readings) {
        EncodingReading& r = candidate.reading;
        const Fit own = fit(candidate.tally, language, true);
        r.penalty = own.penalty;
        r.letters = own.native;
        r.plausible = own.plausible;
        candidate.evidence = own.evidence;
        candidate.hard = own.hard;
        const auto [best, best_fit] = best_language(candidate.tally);
        candidate.best_penalty = best_fit.penalty;
        if (language == nullptr) {
            r.penalty = best_fit.penalty;
            r.plausible = best_fit.plausible;
        }
        if (best != nullptr && best != language && best_fit.plausible && best_fit.native > 0 &&
            best_fit.penalty < own.penalty) {
            r.language = best->name;
            elsewhere = std::min(elsewhere, best_fit.penalty);
        }
    }
    return elsewhere;
}

// The plausible readings first, the fewest points against them first.
void rank(std::vector<Candidate>& readings, const Language* language) {
    const auto order = [&](const Candidate& a, const Candidate& b) {
        const EncodingReading& x = a.reading;
        const EncodingReading& y = b.reading;
        if (x.plausible != y.plausible) return x.plausible;
        if (x.penalty != y.penalty) return x.penalty < y.penalty;
        return language != nullptr && x.letters > y.letters;
    };
    std::stable_sort(readings.begin(), readings.end(), order);
    // Romanian read either way: the reading with its own letters, the commas, goes first.
    const auto has_commas = [](const std::string& text) {
        return std::any_of(std::begin(kCommaLetters), std::end(kCommaLetters),
                           [&](std::string_view letter) { return text.find(letter) != std::string::npos; });
    };
    if (readings.size() > 1 && same_but_for_cedillas(readings[0].text, readings[1].text) &&
        has_commas(readings[1].text))
        std::swap(readings[0], readings[1]);
}

// Read as another language, the file fits better than as its own, or as well in
// another script: it is not, or may not be, in the source language.
bool in_another_language(const std::vector<Candidate>& readings, const Language* language, std::size_t elsewhere,
                         const Confidence& confidence) {
    return language != nullptr &&
           (elsewhere < readings.front().reading.penalty || rivalled_in_another_script(readings, confidence));
}

// The first of the ranked readings, not empty, is clearly the one. `elsewhere` is what score returned.
bool clearly_first(const std::vector<Candidate>& readings, const Language* language, std::size_t elsewhere,
                   const Confidence& confidence) {
    const EncodingReading& best = readings[0].reading;
    const bool alone = readings.size() == 1;
    const bool beaten =
        !alone && (readings[1].reading.penalty > best.penalty ||
                   (language != nullptr && readings[1].reading.letters < best.letters) ||
                   !readings[1].reading.plausible || same_but_for_cedillas(readings[0].text, readings[1].text));
    return best.plausible && (alone || beaten) && !in_another_language(readings, language, elsewhere, confidence);
}

// Whether `r`, of the same bytes as `prior`, gives positive evidence over it: more
// letters of the language in words, no more points against; or fewer points
// against, where the prior has some that no odd symbol or stray letter explains.
bool outweighs(const Candidate& r, const Candidate& prior) {
    const EncodingReading& x = r.reading;
    const EncodingReading& y = prior.reading;
    return x.plausible &&
           ((r.evidence > prior.evidence && x.penalty <= y.penalty) || (prior.hard > 0 && x.penalty < y.penalty));
}

// Windows-1252 is the encoding of the Western languages unless another reading
// outweighs it: then nullopt, and the ranking decides. Else it goes first, and
// whether it is taken: when it is plausible and fits no other language better.
std::optional<bool> prefer_prior(std::vector<Candidate>& readings, const Language* language, std::size_t elsewhere,
                                 const Confidence& confidence) {
    if (!western(language)) return std::nullopt;
    const auto prior = std::find_if(readings.begin(), readings.end(),
                                    [&](const Candidate& c) { return c.reading.encoding == language->encodings[0]; });
    if (prior == readings.end() || (prior != readings.begin() && outweighs(readings.front(), *prior)))
        return std::nullopt;
    std::rotate(readings.begin(), prior, prior + 1);
    return readings.front().reading.plausible && !in_another_language(readings, language, elsewhere, confidence);
}

// Punctuation that subtitles of every language of the table write, and that the
// code pages of a language give at bytes where their neighbours give letters.
constexpr std::u32string_view kPunctuation = U"…–—•™«»“”‘’„‚‹›";

// The letters of a language beyond ASCII that its words begin or end with, or
// that are words alone, where the language puts punctuation: for English the
// final é of its loanwords (café, touché). A language the table leaves out
// may have any of its letters there.
constexpr std::pair<std::string_view, std::u32string_view> kLettersAtWordEdges[] = {{"en", U"é"}};

std::optional<std::u32string_view> letters_at_word_edges(const Language* language) {
    for (const auto& [codes, letters] : kLettersAtWordEdges)
        if (language != nullptr && language->codes == codes) return letters;
    return std::nullopt;
}

std::u32string code_points(std::string_view text) {
    std::u32string points;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::length_at(text, at);
        points += utf8::decode_at(text, at, length);
        at += length;
    }
    return points;
}

// Where `punctuated` gives the punctuation of kPunctuation and `other`, read
// from the same bytes, a letter at a word's edge, or alone, that the language
// does not put there ("Waità", "Ten ñ twenty"): the count of such places.
std::size_t letters_for_punctuation(const std::u32string& punctuated, const std::u32string& other,
                                    std::u32string_view edge_letters) {
    if (punctuated.size() != other.size()) return 0;  // not one character a byte in both
    std::size_t count = 0;
    for (std::size_t i = 0; i < other.size(); ++i) {
        const char32_t c = other[i];
        if (c < 0x80 || c == punctuated[i] || kPunctuation.find(punctuated[i]) == std::u32string_view::npos ||
            kind_of(c) != Kind::letter ||
            edge_letters.find(u_tolower(static_cast<UChar32>(c))) != std::u32string_view::npos)
            continue;
        const bool after_letter = i > 0 && is_letter(other[i - 1]);
        const bool before_letter = i + 1 < other.size() && is_letter(other[i + 1]);
        count += after_letter && before_letter ? 0 : 1;  // inside a word, the tally judged it
    }
    return count;
}

// Counts against each reading the letters it gives where another reading gives
// the punctuation of the language: what the source language writes there is the
// punctuation. Only for the languages that say which letters stand at word edges.
void weigh_punctuation(std::vector<Candidate>& readings, const Language* language) {
    const std::optional<std::u32string_view> edges = letters_at_word_edges(language);
    if (!edges || readings.size() < 2) return;
    std::vector<std::u32string> texts;
    texts.reserve(readings.size());
    for (const Candidate& c : readings) texts.push_back(code_points(c.text));
    for (std::size_t b = 0; b < readings.size(); ++b) {
        std::size_t against = 0;
        for (std::size_t a = 0; a < readings.size(); ++a)
            if (a != b) against = std::max(against, letters_for_punctuation(texts[a], texts[b], *edges));
        EncodingReading& r = readings[b].reading;
        r.penalty += against;
        r.plausible = r.plausible && r.penalty * 10 <= r.letters + readings[b].tally.fitting;
    }
}

// Scores, orders and decides. `plain_first`: the first candidate is the text as it is
// (7-bit text), which another reading must beat outright.
EncodingDecision judge(std::vector<Candidate> readings, const Language* language, bool plain_first,
                       const Confidence& confidence = {}) {
    const std::size_t elsewhere = score(readings, language);
    weigh_punctuation(readings, language);
    rank(readings, language);
    EncodingDecision decision;
    if (!readings.empty()) {
        const std::optional<bool> prior = prefer_prior(readings, language, elsewhere, confidence);
        decision.decided = prior ? *prior : clearly_first(readings, language, elsewhere, confidence);
        if (plain_first) keep_plain_unless_beaten(readings, decision);
    }
    if (!decision.decided)  // for the message: first the readings that fit a language, the source's or another
        std::stable_sort(readings.begin(), readings.end(), [](const Candidate& a, const Candidate& b) {
            const auto key = [](const Candidate& c) {
                return c.reading.plausible ? c.reading.penalty : c.reading.language.empty() ? SIZE_MAX : c.best_penalty;
            };
            return key(a) < key(b);
        });
    add_samples(readings);
    for (Candidate& c : readings) decision.readings.push_back(std::move(c.reading));
    return decision;
}

// Whether the letters beyond ASCII of a reading are all of the script of the
// language (of any script, for a language the table lacks).
bool in_own_script(const Tally& t, const Language* language) {
    if (language == nullptr) return true;
    const char32_t first = language->letters.empty() ? language->blocks[0].first : language->letters[0];
    const UScriptCode own = first < 0x80 ? USCRIPT_LATIN : script_of(first);
    const std::vector<UScriptCode> scripts = main_scripts(t);
    return std::all_of(scripts.begin(), scripts.end(), [own](UScriptCode s) { return writes_together(s, own); });
}

// UTF-16 without a mark has one reading, which its zero bytes decide: it is taken
// when it converts with nothing amiss (no controls, nothing unassigned, no script
// inside another's word) and in the script of the language, though a symbol
// seldom seen or a foreign name in it would leave a legacy reading in doubt.
EncodingDecision judge_utf16(std::vector<Candidate> readings, const Language* language) {
    const bool clean =
        readings.size() == 1 && readings[0].tally.junk == 0 && in_own_script(readings[0].tally, language);
    EncodingDecision decision = judge(std::move(readings), language, false);
    decision.decided = decision.decided || clean;
    return decision;
}

}  // namespace

std::vector<std::string> legacy_encodings(std::string_view language) {
    std::vector<std::string> encodings;
    if (const Language* row = find_language(language))
        for (const std::string_view e : row->encodings)
            if (!e.empty()) encodings.emplace_back(e);
    return encodings;
}

std::string language_name(std::string_view language) {
    const Language* row = find_language(language);
    return row == nullptr ? "" : std::string(row->name);
}

namespace {

EncodingDecision decide(std::string_view bytes, std::string_view source_lang, bool valid_utf8, DecisionParts parts) {
    const Language* language = find_language(source_lang);
    if (const std::string utf16 = unicode_without_mark(bytes); !utf16.empty()) {
        std::string_view sample = head(bytes);
        const std::size_t unit = utf16.starts_with("UTF-32") ? 4 : 2;
        if (sample.size() < bytes.size()) sample.remove_suffix(sample.size() % unit);
        return judge_utf16(read_each(sample, {utf16}), language);
    }
    if (valid_utf8) {
        if (!is_ascii(bytes)) return {.as_utf8 = true};
        std::vector<std::string> candidates = seven_bit_candidates(bytes);
        if (candidates.empty()) return {.as_utf8 = true};
        candidates.insert(candidates.begin(), "UTF-8");
        return judge(read_each(head(bytes), candidates), language, true);
    }
    const std::string sample = lines_beyond_ascii(bytes);
    std::vector<std::string> candidates = legacy_encodings(source_lang);
    const std::string guess = parts.uchardet ? utf8::ascii::uppered(encoding::guess_encoding(sample)) : std::string();
    if (!guess.empty() && guess != "ASCII" && !guess.starts_with("UTF-")) candidates.push_back(guess);
    // And the main encoding of every other language: a file in another language
    // than the source shows itself so, and is named in the message.
    for (const Language& other : kLanguages) candidates.emplace_back(other.encodings[0]);
    // And the double-byte encoding that ICU's detector holds likeliest, EUC-JP say, which no
    // language has first: a file in it shows itself so too.
    const Confidence confidence = parts.icu_detector ? double_byte_confidence(sample) : Confidence();
    const auto likeliest = std::max_element(confidence.begin(), confidence.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
    if (likeliest != confidence.end() && likeliest->second >= kFairlySure) candidates.push_back(likeliest->first);
    return judge(read_each(sample, candidates), language, false, confidence);
}

}  // namespace

EncodingDecision decide_encoding(std::string_view bytes, std::string_view source_lang, DecisionParts parts) {
    const std::optional<utf8::InvalidSequence> invalid = utf8::find_invalid(bytes);
    EncodingDecision decision = decide(bytes, source_lang, !invalid, parts);
    decision.first_invalid = invalid;
    return decision;
}

std::string describe_readings(const EncodingDecision& decision) {
    std::string text;
    for (std::size_t i = 0; i < decision.readings.size() && i < 3; ++i) {
        const EncodingReading& r = decision.readings[i];
        if (i > 0) text += ", ";
        text += "--input_encoding " + r.encoding + " lirait « " + r.sample + " »";
        if (!r.language.empty()) text += " (texte en " + r.language + ")";
    }
    return text;
}

}  // namespace encoding
