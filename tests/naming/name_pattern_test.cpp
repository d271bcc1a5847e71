#include "naming/name_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "naming/release_name.hpp"

namespace naming {
namespace {

TEST(OutputName, FollowsTheNamingRules) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"/srv/in/Episode1.srt", "fr", "Episode1-fr.srt"},
        {"in/Episode1.en.srt", "fr", "Episode1.en-fr.srt"},
        {"/srv/in/.srt", "fr", ".srt-fr.srt"},
        {"/srv/in/..srt", "fr", "..srt-fr.srt"},
        {"Film.srt", "pt-BR", "Film-pt-BR.srt"},
        {"/srv/in/Film.en.vtt", "fr", "Film.en-fr.vtt"},
        {"Film.ssa", "de", "Film-de.ssa"},
        {"Film.ass", "de", "Film-de.ass"},
    };
    for (const auto& [path, target, name] : cases) EXPECT_EQ(output_file_name(path, target), name) << path;

    // Every placeholder is replaced, once: what the name or the code holds is not read again.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> patterns = {
        {"/srv/in/Film.en.srt", "fr", "{name}.{lang}.srt", "Film.en.fr.srt"},
        {"Film.srt", "pt-BR", "{lang}_{name}_{lang}", "pt-BR_Film_pt-BR"},
        {"{lang}.srt", "fr", "{name}-{lang}.srt", "{lang}-fr.srt"},
        {"a.srt", "fr", "{{name}}{lang}", "{a}fr"},
        {"a.srt", "fr", "{nam{name}e}{lang}.{Name}", "{namae}fr.{Name}"},
    };
    for (const auto& [path, target, pattern, name] : patterns)
        EXPECT_EQ(output_file_name(path, target, {pattern, ""}), name) << pattern;
}

// {title} and {flags} with other source languages: codes with a region, the
// three-letter codes of both kinds and the names, in any case.
TEST(OutputName, TitleTakesOffTheSourceLanguageInAnyOfItsNames) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"Filme.pt-BR.forced.srt", "pt-BR", "Filme.es.forced.srt"},
        {"Filme.por.srt", "pt-BR", "Filme.es.srt"},
        {"Filme.Portuguese.SDH.srt", "pt", "Filme.es.SDH.srt"},
        {"Le.Film.fre.srt", "fr", "Le.Film.es.srt"},
        {"Le.Film.fra.cc.srt", "fr", "Le.Film.es.cc.srt"},
        {"Le.Film.Francais.srt", "fr", "Le.Film.es.srt"},
        {"Le.Film.en.srt", "fr", "Le.Film.en.es.srt"},
        {"Hindi.Film.hi.srt", "hi", "Hindi.Film.es.srt"},  // the source's code before the flag
        {"Film..en.srt", "en", "Film..es.srt"},
        {".en.srt", "en", "en.es.srt"},  // never a hidden file
        {".en.forced.srt", "en", "en.es.forced.srt"},
        {"Film.en-US.srt", "en", "Film.es.srt"},
        {"Film.EN_us.sdh.srt", "en", "Film.es.sdh.srt"},
        {"Film.eng-GB.srt", "en-US", "Film.es.srt"},
        {"Película.es-419.srt", "es", "Película.es.srt"},
        {"Film.en-USA.srt", "en", "Film.en-USA.es.srt"},
        {"Film.fr-CA.srt", "en", "Film.fr-CA.es.srt"},
    };
    for (const auto& [path, source, name] : cases)
        EXPECT_EQ(output_file_name(path, "es", {"{title}.{lang}{flags}.srt", source}), name) << path;
    EXPECT_EQ(output_file_name("Film.en.forced.srt", "fr", {"{name}|{title}|{flags}", "en"}),
              "Film.en.forced|Film|.forced");
}

// A library's names: the language a name carries when it is not the source's,
// and the names that are outputs of a pattern for a target.
TEST(LibraryName, OtherLanguagesAndOutputNamesAreToldApart) {
    const std::vector<std::tuple<std::string, std::string>> languages = {
        {"Zorro.fr", "fr"},
        {"Zorro.fr.Forced", "fr"},
        {"Zorro.FR.forced", ""},  // a language tag is in lower case, up to its region or script
        {"Zorro.Fr", ""},
        {"Zorro.pt-BR.sdh.cc", "pt-BR"},
        {"Zorro.german", "german"},
        {"Zorro.en", ""},
        {"Zorro.eng.forced", ""},
        {"Zorro.en-US", ""},
        {"Zorro", ""},
        {"Fr", ""},
        {"Zorro.hi", ""},  // a flag before a language
        {"Mr.Robot.S01E01", ""},
        {"Zorro.xx", ""},
        {"Zorro.fr-USA", ""},
        // Scripts, "_", old codes, codes of three letters, Bazarr's codes
        {"I.zh-Hant", "zh-Hant"},
        {"i.zh_Hans", "zh_Hans"},
        {"g.sr-Latn", "sr-Latn"},
        {"g.sr-Cyrl-RS", "sr-Cyrl-RS"},
        {"u.uz_Latn_UZ.forced", "uz_Latn_UZ"},
        {"m.iw", "iw"},
        {"y.ji", "ji"},
        {"p.fil", "fil"},
        {"v.vie.sdh", "vie"},
        {"a.zt", "zt"},
        {"b.pb", "pb"},
        {"q.ze", "ze"},
        {"Zorro.en-Latn", ""},
        {"Zorro.en_Latn_US", ""},
        {"Zorro.fr-Hant-", ""},
        {"Zorro.fr-us-Hant", ""},
        {"Let.It.Be", ""},  // "be" is no language, nor "in", "my", "so"
        {"Breaking.In", ""},
        {"I.Am", ""},
        {"Stephen.King.It", ""},  // a title's words that are codes or names, with a capital
        {"What.It.Is", ""},
        {"Silence.Is", ""},
        {"Dr.No", ""},
        {"Movie.He", ""},
        {"Movie.Id", ""},
        {"The.Italian", ""},
        {"The.Good.German", ""},
        {"The.Good.German.forced", ""},
        {"Movie.Eng", ""},
        {"Movie.it", "it"},
        {"Movie.italian.sdh", "italian"},
        {"Movie.zh-TW", "zh-TW"},
        {"Movie.ZH-TW", ""},
    };
    for (const auto& [name, language] : languages) EXPECT_EQ(foreign_language(name, "en"), language) << name;

    const NamePattern plex{"{title}.{lang}{flags}.{ext}", "en"};
    const std::vector<std::tuple<std::string, NamePattern, bool>> outputs = {
        {"Zorro.es.srt", plex, true},
        {"Zorro.ES.forced.vtt", plex, true},
        {"Zorro.fr.srt", plex, true},
        {"Zorro.en.srt", plex, false},
        {"Zorro.es.sdh.srt", plex, true},
        {"Zorro.srt", plex, false},
        {"Zorro-es.srt", {}, true},
        {"Zorro-es.ass", {}, true},
        {"Zorro.es.srt", {}, false},
        {"es.srt", plex, false},
        {"a(b)-fr+.srt", {"{name}-{lang}+.srt", ""}, true},
    };
    for (const auto& [name, pattern, output] : outputs)
        EXPECT_EQ(is_output_name(name, {"es", "fr"}, pattern), output) << name << " " << pattern.text;
}

}  // namespace
}  // namespace naming
