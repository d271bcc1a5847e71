/*
 * Checks the guard that stops a subtitle file whose letters are in a script its declared source
 * language does not use. Each case builds a Document from bare texts, asks foreign_script for the
 * name of the offending script, then calls check_script, which must throw an InputError naming
 * that script or let the document through. The two calls have to agree, so a change to the
 * counting shows up in both. Most of the table lies near the limits: mixed scripts, short texts,
 * tags, speaker names and languages with several scripts.
 */
#include "encoding/script_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/reading.hpp"

namespace encoding {
namespace {

// Index and timestamp are the same in every cue, so two cases differ only in their texts and
// language. kept is left at its default; the last test sets it by hand.
subtitles::Document cues(const std::vector<std::string>& texts) {
    subtitles::Document document;
    for (const std::string& text : texts) document.subtitles.push_back({.index = "1", .timestamp = "", .text = text});
    return document;
}

// One document and the language it claims to be in. script is the French name exactly as the
// message prints it, so renaming a script means changing this table too.
struct ScriptCase {
    std::string name;
    std::vector<std::string> texts;
    std::string source_lang;
    std::string script;  // named in the refusal; "" when the file goes through
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class Scripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(Scripts, RefuseOnlyAClearMajorityInAScriptTheLanguageDoesNotWrite) {
    const ScriptCase& c = GetParam();
    const subtitles::Document document = cues(c.texts);
    // An empty name is how foreign_script says that nothing is wrong, which lets one comparison
    // serve both outcomes.
    EXPECT_EQ(encoding::foreign_script(document, c.source_lang).name, c.script);
    if (c.script.empty()) {
        EXPECT_NO_THROW(encoding::check_script(document, c.source_lang));
    } else {
        try {
            encoding::check_script(document, c.source_lang);
            ADD_FAILURE() << "not refused";
        } catch (const encoding::InputError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("écrit en " + c.script), std::string::npos) << message;
            // The language must appear as it was passed in, region included: "(pt-BR)", not
            // "(pt)".
            EXPECT_NE(message.find("(" + c.source_lang + ")"), std::string::npos) << message;
            EXPECT_NE(message.find("le fichier est gardé"), std::string::npos) << message;
        }
    }
}

// Letter counts help when reading the table, spaces and punctuation aside: 24 Hangul here, 47
// Cyrillic in kRussian, 44 Latin in kEnglish and 25 Han in kChinese. Changing a sentence can move
// a mixed case across the limit.
const std::string kKorean = "안녕하세요, 오늘 날씨가 정말 좋네요. 같이 산책하러 갈까요?";
const std::string kRussian = "Здравствуйте, сегодня прекрасная погода. Пойдём гулять?";
const std::string kEnglish = "Hello, the weather is lovely today. Shall we take a walk?";
const std::string kChinese = "你好，今天天气真好。我们一起去散步吧？我觉得这是个好主意。";
const std::string kArabic = "مرحبا، الطقس جميل اليوم. هل نذهب في نزهة؟";
const std::string kJapanese = "こんにちは、今日はいい天気ですね。散歩に行きませんか？";

// Some cases worked out. kChinese alone, with 25 letters, is refused under "en", while the 8
// letters of AFewKoreanLetters are too few. In EnglishAndRussianBilingual, Cyrillic has 32 letters
// of 54 and still goes through, so a slim majority is not enough. In KoreanWithRomanisation the
// Hangul comes to 29 letters, but the first two bracketed notes alone hold 43 Latin ones, so the
// notes must be left out. ALineThatIsOnlyANote sets the limit of that rule: a line that is nothing
// but a note still counts.
INSTANTIATE_TEST_SUITE_P(
    Table, Scripts,
    testing::Values(
        ScriptCase{"KoreanAsEnglish", {kKorean, kKorean}, "en", "hangeul"},
        ScriptCase{"KoreanAsBrazilianPortuguese", {kKorean, kKorean}, "pt-BR", "hangeul"},
        ScriptCase{"RussianAsFrench", {kRussian}, "fr", "cyrillique"},
        ScriptCase{"ArabicAsEnglish", {kArabic, kArabic}, "en", "alphabet arabe"},
        ScriptCase{"ChineseAsEnglish", {kChinese}, "en", "sinogrammes"},
        ScriptCase{"EnglishAsRussian", {kEnglish}, "ru", "alphabet latin"},
        ScriptCase{"ChineseAsKorean", {kChinese}, "ko", ""},  // hanja: Korean may be written so
        // Kana beside Han: no one script holds the majority, so it goes through.
        ScriptCase{"JapaneseAsChinese", {kJapanese}, "zh", ""},
        ScriptCase{"KatakanaAsChinese",
                   {"コンピューター、インターネット、スマートフォン、アニメーション"},
                   "zh",
                   "kana japonais"},
        ScriptCase{"ChineseAsJapanese", {kChinese}, "ja", ""},
        ScriptCase{"JapaneseAsEnglish", {kJapanese, kJapanese}, "en", "kana japonais et sinogrammes"},
        ScriptCase{"SerbianInEitherScript", {kRussian, kEnglish}, "sr", ""},
        ScriptCase{"KoreanAsKorean", {kKorean}, "ko", ""}, ScriptCase{"RussianAsUkrainian", {kRussian}, "uk", ""},
        // A Latin film with names and signs in another script: under the majority.
        ScriptCase{"EnglishWithKoreanLines", {kEnglish, kEnglish, kEnglish, kKorean}, "en", ""},
        ScriptCase{"BilingualChineseAndEnglish", {kChinese + " " + kEnglish}, "en", ""},
        // Too few letters to tell.
        ScriptCase{"AFewKoreanLetters", {"서울 부산 대구 인천"}, "en", ""},
        // Tags are not letters of the text.
        ScriptCase{"KoreanInLongTags",
                   {"<font color=\"yellowgreen\">" + kKorean + "</font>", "{\\an8\\fad(200,200)}" + kKorean},
                   "en",
                   "hangeul"},
        // Speakers' names and bracketed notes are not the text: Korean with Latin
        // names or romanisation is still Korean, English with Korean names English.
        ScriptCase{"KoreanWithLatinSpeakers",
                   {"MINSU: 안녕하세요 여러분 만나서 반갑습니다", "- JIHYE: 오늘 날씨가 정말 좋네요",
                    "Dr. Kim: 감사합니다 또 만나요"},
                   "en",
                   "hangeul"},
        ScriptCase{"KoreanWithRomanisation",
                   {"안녕하세요 여러분 (Annyeonghaseyo yeoreobun)", "감사합니다 정말 [Kamsahamnida jeongmal]",
                    "사랑해요 많이 (Saranghaeyo mani)", "오늘 날씨가 좋네요 (Oneul nalssiga jonneyo)"},
                   "en",
                   "hangeul"},
        ScriptCase{"EnglishWithKoreanSpeakers",
                   {"민수: Hello everyone, nice to meet you.", "지혜: The weather is lovely today."},
                   "en",
                   ""},
        ScriptCase{"ALineThatIsOnlyANote", {"(" + kKorean + ")", "[" + kKorean + "]"}, "en", "hangeul"},
        ScriptCase{"EnglishAndRussianBilingual",
                   {"Hello my friend", "Привет мой друг", "How are you", "Как дела у тебя сегодня"},
                   "en",
                   ""},
        ScriptCase{"EnglishWithRussianNames", {"Hello, Владимир said.", "Ivan: Привет", kEnglish, kEnglish}, "en", ""},
        // Languages written in two scripts, or three.
        ScriptCase{"BosnianInCyrillic", {kRussian, "Ђорђе је отишао у Београд"}, "bs", ""},
        ScriptCase{"UzbekInCyrillic", {kRussian}, "uz", ""}, ScriptCase{"KazakhInLatin", {kEnglish}, "kk", ""},
        ScriptCase{"AzerbaijaniInArabic", {kArabic, kArabic}, "az", ""},
        ScriptCase{"MalayInJawi", {kArabic, kArabic}, "ms", ""},
        ScriptCase{"CroatianInCyrillic", {kRussian}, "hr", "cyrillique"},
        // Romaji is not sent as Japanese.
        ScriptCase{"RomajiAsJapanese",
                   {"Arigatou gozaimasu, watashi wa genki desu.", "Konnichiwa minna-san, sayonara."},
                   "ja",
                   "alphabet latin"},
        // No refusal where the language does not say which script it writes.
        ScriptCase{"NoLanguageTable", {kKorean}, "auto", ""},
        ScriptCase{"LanguageOutsideTheTable", {kKorean}, "xx", ""}));

TEST(Scripts, LinesKeptAsReadDoNotCount) {
    // Once both Korean lines are marked as kept, kEnglish is all that remains to be judged, and
    // its Latin script belongs to "en".
    subtitles::Document document = cues({kKorean, kKorean, kEnglish});
    document.subtitles[0].kept = true;
    document.subtitles[1].kept = true;
    EXPECT_EQ(encoding::foreign_script(document, "en").name, "");
}

}  // namespace
}  // namespace encoding
