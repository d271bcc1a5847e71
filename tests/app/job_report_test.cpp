/*
 * Pins down, word for word, the French sentences that tell the user how a job went: the outputs
 * written, why a file failed, which encoding was read and what text was left out. Most checks pass
 * literal values straight to a function and compare the string that comes back. The last test goes
 * through a real parse instead, so its line numbers and counts come from the SRT reader and not
 * from hand-made data.
 */
#include "app/job_report.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "subtitles/srt_reader.hpp"
#include "translation/cue_translator.hpp"

namespace app {
namespace {

TEST(JobReport, ListsTheOutputsWritten) {
    // The verb agrees with the count, and "et" stands only before the last name, with commas
    // before that.
    EXPECT_EQ(outputs_written({"out/a-fr.srt"}), "out/a-fr.srt est écrit");
    EXPECT_EQ(outputs_written({"out/a-fr.srt", "out/a-de.srt"}), "out/a-fr.srt et out/a-de.srt sont écrits");
    EXPECT_EQ(outputs_written({"a", "b", "c"}), "a, b et c sont écrits");
    EXPECT_EQ(outputs_written({"out/\x1B[2Ja.srt"}).find('\x1B'), std::string::npos);  // shown safely
}

TEST(JobReport, SaysInFrenchThatMemoryRanOutAndTheFileIsKept) {
    const std::string words = "mémoire insuffisante pour ce fichier ; il est gardé";
    EXPECT_EQ(failure_reason(std::bad_alloc()), words);
    // std::bad_array_new_length derives from std::bad_alloc but has its own what() text, so the
    // French words must not depend on that text.
    EXPECT_EQ(failure_reason(std::bad_array_new_length()), words);
    // A cue's failure that carries it keeps its own words and names no library type.
    try {
        try {
            throw std::bad_alloc();
        } catch (...) {
            // The standard leaves the wording of what() to the library, so the message is built
            // from the real one instead of a literal.
            throw translation::CueError("traduction du sous-titre 12 (n° 12 sur 900) : " +
                                        std::string(std::bad_alloc().what()));
        }
    } catch (const std::exception& e) {
        // Only the library's text is replaced; the prefix that says which cue failed must survive.
        EXPECT_EQ(failure_reason(e), "traduction du sous-titre 12 (n° 12 sur 900) : " + words);
    }
    EXPECT_EQ(failure_reason(std::runtime_error("refusé")), "refusé");
}

TEST(JobReport, NamesTheEncodingReadUnlessUtf8AsAsked) {
    EXPECT_EQ(encoding_notice("in/a.srt", {}), "");
    EXPECT_EQ(
        encoding_notice("a.srt", {"WINDOWS-1251", "deviné d'après son contenu et la langue source sr (serbe)", true}),
        "Encodage de a.srt : WINDOWS-1251, deviné d'après son contenu et la langue source sr (serbe) ; texte "
        "converti en UTF-8");
    // UTF-8 is named too when a reason comes with it; with the last member false, the ending about
    // conversion is absent.
    EXPECT_EQ(encoding_notice("a.srt", {"UTF-8", "d'après sa marque d'ordre des octets", false}),
              "Encodage de a.srt : UTF-8, d'après sa marque d'ordre des octets");
}

TEST(JobReport, TellsWhatTheReadingLeftAsideAndWhatLenientWouldRead) {
    const std::string kTime = "00:00:01,000 --> 00:00:02,500";
    struct Case {
        std::string text;
        bool lenient;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"1\n" + kTime + "\nA\n\nstray words\n\n2\n" + kTime + "\nB\n\n",
         false,
         {": 2 sous-titres lus, 0 ligne de temps vue mais non lue, première ligne non reprise : ligne 5 « stray "
          "words ». L'option --lenient lirait tout le fichier (2 sous-titres). /out/a-fr.srt est écrit, mais "
          "l'original est conservé pour que rien ne se perde."}},
        {"1\n" + kTime + "\nA\n\n2\n" + kTime + " X1:1\nB\n\n3\n" + kTime + "\nC\n",
         false,
         {": 2 sous-titres lus, 1 ligne de temps vue mais non lue (ligne 6 « " + kTime +
          " X1:1 »), première ligne non reprise : ligne 5 « 2 ». L'option --lenient lirait tout le fichier "
          "(3 sous-titres)."}},
        // Taken into the text of the cue before: not read all the same.
        {"1\n" + kTime + "\nA\n2\n" + kTime + "\nB\n\n3\n-" + kTime + "\nC\n\n4\n-" + kTime + "\nD\n",
         false,
         {": 1 sous-titre lu, 3 lignes de temps vues mais non lues (la première : ligne 5 « " + kTime + " »)",
          "L'option --lenient lirait 2 sous-titres."}},
        {"1\n" + kTime + "\nA\n\n2\n-" + kTime + "\nB\n\n3\n" + kTime + "\nC\n\n4\n" + kTime + "\nD\n",
         true,
         {": 3 sous-titres lus, 1 ligne de temps vue mais non lue (ligne 6 « -" + kTime +
          " »), première ligne non reprise : ligne 5 « 2 ». /out"}},
    };
    for (const Case& c : cases) {
        const std::string notice =
            untaken_notice("/in/a.srt", {"/out/a-fr.srt"},
                           encoding::report_reading(subtitles::parse_srt_text(c.text, {.lenient = c.lenient})));
        EXPECT_TRUE(notice.starts_with("Texte non repris par les sous-titres dans /in/a.srt : ")) << notice;
        // Each part is searched for on its own, so a case can pin down pieces of the notice and
        // leave the rest open.
        for (const auto& part : c.parts) EXPECT_NE(notice.find(part), std::string::npos) << notice;
        // A reading that was already lenient must not advise the option that is in use.
        if (c.lenient) {
            EXPECT_EQ(notice.find("--lenient"), std::string::npos) << notice;
        }
    }
}

}  // namespace
}  // namespace app
