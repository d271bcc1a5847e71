// Files as they come: variants of SubRip with --lenient, other encodings with
// --input_encoding, and what the program says about them, through the real binary.
#include <filesystem>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

// kTwoCues with positions after the first times and "." before the fractions of the second.
const std::string kVariants =
    "1\n00:00:01,000 --> 00:00:02,500  X1:40 X2:600 Y1:20 Y2:50\nHello\n\n2\n00:00:03.000 --> 00:00:04.000\nBye\n";

// SRT_CORPUS_DIR is a macro set by the build. The tests that read real files from this folder
// check that it exists and skip themselves otherwise, so a machine without the corpus still runs
// the rest.
std::filesystem::path corpus() { return SRT_CORPUS_DIR; }

// Runs without --lenient, so neither time line of kVariants counts: the first has text after its
// end time, the second has dots before the fractions. The refusal must come before any side
// effect: the input keeps its bytes, the output folder stays empty and the server is never asked.
TEST_F(Inbox, SaysWhenLenientWouldReadAFileAndKeepsIt) {
    start();
    write_file(in("a.srt"), kVariants);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("a.srt") + " : ", kPatience))
        << program->err();
    const std::string err = program->err();
    // Both halves of the diagnosis matter: what the strict reading found (0 cues, 2 time lines
    // seen), then what --lenient would find (2 cues).
    EXPECT_NE(err.find("0 sous-titre lu, 2 lignes de temps vues mais non lues"), std::string::npos) << err;
    EXPECT_NE(err.find("L'option --lenient lirait tout le fichier (2 sous-titres)."), std::string::npos) << err;
    EXPECT_EQ(read_file(in("a.srt")), kVariants);
    EXPECT_TRUE(list_dir(out.path().string()).empty());
    EXPECT_TRUE(server.requests().empty());
}

// A whole script glued into one cue, as a damaged file has it: refused before any request, and kept.
TEST_F(Inbox, RefusesACueLongerThanAnySubtitleAndKeepsTheFile) {
    extra_args = {"--formats", "srt,ass"};
    start();
    const std::string ass =
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,," +
        std::string(1 << 20, 'a') + "\n";
    write_file(in("long.ass"), ass);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("long.ass") + " : ", kPatience))
        << program->err();
    const std::string srt = "1\n" + kTime + "\n" + std::string(100 * 1024, 'b') + "\n";
    write_file(in("long.srt"), srt);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("long.srt") + " : ", kPatience))
        << program->err();
    const std::string err = program->err();
    EXPECT_NE(err.find(in("long.ass") + " : le sous-titre de la ligne 3 a 1024 Kio de texte, et aucun sous-titre "
                                        "n'en tient plus de 64 Kio"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(in("long.srt") + " : le sous-titre de la ligne 1 a 100 Kio de texte"), std::string::npos) << err;
    EXPECT_NE(err.find("Il est gardé tel quel"), std::string::npos) << err;
    EXPECT_EQ(read_file(in("long.ass")), ass);
    EXPECT_EQ(read_file(in("long.srt")), srt);
    EXPECT_TRUE(list_dir(out.path().string()).empty());
    EXPECT_TRUE(server.requests().empty());
}

// A Korean film given as English: refused before any request, saying in which script it is, and kept.
TEST_F(Inbox, AFileInAScriptTheSourceLanguageDoesNotWriteIsKept) {
    start();
    const std::string korean =
        "1\n" + kTime +
        "\n안녕하세요, 오늘 날씨가 정말 좋네요.\n\n2\n00:00:03,000 --> 00:00:04,000\n같이 산책하러 "
        "갈까요? 네, 좋아요.\n";
    write_file(in("drame.srt"), korean);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("drame.srt") + " : ", kPatience))
        << program->err();
    const std::string err = program->err();
    EXPECT_NE(err.find("le texte est écrit en hangeul (100 % de ses lettres), pas dans l'écriture de la langue source "
                       "(en)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("le fichier est gardé"), std::string::npos) << err;
    EXPECT_EQ(read_file(in("drame.srt")), korean);
    EXPECT_TRUE(list_dir(out.path().string()).empty());
    EXPECT_TRUE(server.requests().empty());
}

// The same bytes that the strict reading refuses must give exactly the output expected for
// kTwoCues, so the positions are gone and the dots have become commas.
TEST_F(Inbox, LenientReadsTheVariants) {
    // Options have to be in extra_args before start(), since they are passed on the command line;
    // a later change would not reach the running program.
    extra_args = {"--lenient"};
    start();
    write_file(in("a.srt"), kVariants);
    ASSERT_TRUE(translated(in("a.srt"))) << program->err();
    EXPECT_TRUE(removed(in("a.srt")));
    EXPECT_EQ(read_file(output("a-fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(program->err(), "");
}

TEST_F(Inbox, AutoReadsTheSameSubtitlesInUtf8Utf16AndUtf32Alike) {
    if (!std::filesystem::exists(corpus())) GTEST_SKIP() << "no corpus at " << corpus();
    extra_args = {"--input_encoding", "auto"};
    start();
    // The three files hold the same subtitles, and the UTF-8 one is the reference the other two
    // are compared with.
    const std::vector<std::string> twins = {"bom-utf-8", "bom-utf-16-le", "bom-utf-32-le"};
    for (const std::string& name : twins) {
        write_file(in(name + ".srt"), read_file(corpus() / "byroot__pysrt" / (name + ".srt")));
        // Waiting for each file before dropping the next fixes the order of the lines on standard
        // error, which the exact comparison at the end relies on.
        ASSERT_TRUE(translated(in(name + ".srt"))) << program->err();
    }
    // Standard error is read on a thread of its own: its last line may come a moment after.
    ASSERT_TRUE(program->wait_for_stderr("Encodage de " + in("bom-utf-32-le.srt"), kPatience)) << program->err();
    for (const std::string& name : twins) {
        EXPECT_TRUE(removed(in(name + ".srt"))) << name;
        EXPECT_EQ(read_file(output(name + "-fr.srt")), read_file(output("bom-utf-8-fr.srt"))) << name;
    }
    // Compared whole, to prove that the UTF-8 twin gets no line: only the two files that were
    // converted are reported.
    EXPECT_EQ(program->err(), "Encodage de " + in("bom-utf-16-le.srt") +
                                  " : UTF-16LE, d'après sa marque d'ordre des octets ; texte converti en UTF-8\n"
                                  "Encodage de " +
                                  in("bom-utf-32-le.srt") +
                                  " : UTF-32LE, d'après sa marque d'ordre des octets ; texte converti en UTF-8\n");
}

// The named encoding applies only to content that is not valid UTF-8. One running program gets a
// file of each kind, so the choice is made per file and not once at start.
TEST_F(Inbox, ReadsTheEncodingNamedButNeverGarblesUtf8) {
    extra_args = {"--input_encoding=windows-1252"};
    start();
    // Not valid UTF-8, as \xC5 would need a continuation byte and "W" follows. Read as
    // windows-1252, \xC5 becomes \xC3\x85, \xD8 becomes \xC3\x98, and the quotes \x93 and \x94
    // become \xE2\x80\x9C and \xE2\x80\x9D.
    write_file(in("old.srt"), "1\n" + kTime + "\n\xC5WES\xD8M \x93quoted\x94\n\n");
    ASSERT_TRUE(translated(in("old.srt"))) << program->err();
    EXPECT_EQ(read_file(output("old-fr.srt")),
              "1\n" + kTime + "\nFR \xC3\x85WES\xC3\x98M \xE2\x80\x9Cquoted\xE2\x80\x9D\n\n");
    ASSERT_TRUE(
        program->wait_for_stderr("Encodage de " + in("old.srt") +
                                     " : windows-1252, comme demandé par --input_encoding ; texte converti en UTF-8",
                                 kPatience))
        << program->err();

    // \xC3\xA9 is a valid UTF-8 "é"; taken as windows-1252 it would turn into the two characters
    // "Ã©". The bytes must come out unchanged, with a message saying why the option was not
    // followed.
    write_file(in("new.srt"), "1\n" + kTime + "\nCaf\xC3\xA9\n\n");
    ASSERT_TRUE(translated(in("new.srt"))) << program->err();
    EXPECT_EQ(read_file(output("new-fr.srt")), "1\n" + kTime + "\nFR Caf\xC3\xA9\n\n");
    EXPECT_TRUE(program->wait_for_stderr("Encodage de " + in("new.srt") +
                                             " : UTF-8, son contenu étant de l'UTF-8 "
                                             "valide, et non windows-1252 comme demandé par --input_encoding",
                                         kPatience))
        << program->err();
}

TEST_F(Inbox, AFileThatCannotBeConvertedFailsSayingWhy) {
    extra_args = {"--input_encoding", "UTF-16LE"};
    start();
    // The explicit length keeps the NUL bytes, where the literal alone would stop at the first
    // one. In UTF-16LE, the five bytes are "1" (31 00), a newline (0A 00) and a lone 78, half of a
    // two-byte unit.
    const std::string odd("1\0\n\0x", 5);  // ends in the middle of a character
    write_file(in("a.srt"), odd);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("a.srt") +
                                             " : conversion depuis UTF-16LE "
                                             "impossible : le fichier s'arrête au milieu d'un caractère",
                                         kPatience))
        << program->err();
    EXPECT_EQ(read_file(in("a.srt")), odd);
    EXPECT_TRUE(list_dir(out.path().string()).empty());
}

// A Russian film declared English: no reading is English, so nothing is sent and
// the input stays; the message names the reading that fits and how to impose it.
TEST_F(Inbox, AnEncodingItCannotDecideFailsBeforeAnyRequestAndKeepsTheInput) {
    if (!std::filesystem::exists(corpus())) GTEST_SKIP() << "no corpus at " << corpus();
    extra_args = {"--input_encoding", "auto"};
    start();
    const std::string russian = read_file(corpus() / "AlexPoint__SubtitlesParser" / "jPod.S01E01.HDTV.XviD-2HD.srt");
    write_file(in("ru.srt"), russian);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("ru.srt") +
                                             " : encodage du fichier incertain : aucune lecture ne se détache "
                                             "nettement pour la langue source en (anglais) : ",
                                         kPatience))
        << program->err();
    const std::string err = program->err();
    // The suggestion must be usable as it stands: the option with its value, a sample of the text
    // it would give, then the language recognised in it.
    EXPECT_NE(err.find("--input_encoding WINDOWS-1251 lirait « "), std::string::npos) << err;
    EXPECT_NE(err.find(" (texte en russe)"), std::string::npos) << err;
    EXPECT_EQ(read_file(in("ru.srt")), russian);
    EXPECT_TRUE(list_dir(out.path().string()).empty());
    // Checked before the second file is dropped, so it speaks for the Russian film alone.
    EXPECT_TRUE(server.requests().empty());

    // The same file in a reading that needs --lenient says which encoding it was read in.
    const std::string french = "1\n00:00:01.000 --> 00:00:02.000\nCaf\xE9 cr\xE8me\n";
    // Two obstacles in one file: \xE9 and \xE8 are not UTF-8 here, and the times use dots. The
    // encoding is guessed, then the strict reading fails, so the message has to give both the
    // --lenient hint and the guess it rests on.
    write_file(in("fr.srt"), french);
    ASSERT_TRUE(
        program->wait_for_stderr("L'option --lenient lirait tout le fichier (1 sous-titre). Encodage utilisé : "
                                 "WINDOWS-1252, deviné d'après son contenu et la langue source en (anglais).",
                                 kPatience))
        << program->err();
    EXPECT_EQ(read_file(in("fr.srt")), french);
}

// English in Windows-1252 with curly apostrophes, which a detector alone takes for a Mac code page.
TEST_F(Inbox, ARealLegacyFileKeepsItsApostrophes) {
    if (!std::filesystem::exists(corpus())) GTEST_SKIP() << "no corpus at " << corpus();
    extra_args = {"--input_encoding", "auto"};
    start();
    write_file(in("cc.srt"), read_file(corpus() / "GNOME__gnome-subtitles" / "CC Mayer and Bettle Animation.srt"));
    ASSERT_TRUE(translated(in("cc.srt"))) << program->err();
    EXPECT_TRUE(removed(in("cc.srt")));
    const std::string output_text = read_file(output("cc-fr.srt"));
    // In Windows-1252 the curly apostrophe is the single byte \x92, which becomes \xE2\x80\x99 in
    // UTF-8. Finding it in a known sentence shows that the right code page was chosen.
    EXPECT_NE(output_text.find("I\xE2\x80\x99m going to the cops!"), std::string::npos) << output_text.substr(0, 400);
    EXPECT_EQ(output_text.find("\xC3\xAD"), std::string::npos);  // í, as MAC-CENTRALEUROPE would read ’
    EXPECT_TRUE(program->wait_for_stderr("Encodage de " + in("cc.srt") +
                                             " : WINDOWS-1252, deviné d'après son contenu et la langue source en "
                                             "(anglais) ; texte converti en UTF-8",
                                         kPatience))
        << program->err();
}

// English in Windows-1252 whose only byte beyond ASCII is an ellipsis, which
// the DOS code page reads as a letter: "Waità".
TEST_F(Inbox, AnEllipsisInWindows1252IsReadAsOne) {
    extra_args = {"--input_encoding", "auto"};
    start();
    write_file(in("wait.srt"), "1\n" + kTime + "\nWait\x85 what?\n\n");
    ASSERT_TRUE(translated(in("wait.srt"))) << program->err();
    EXPECT_TRUE(removed(in("wait.srt")));
    EXPECT_EQ(read_file(output("wait-fr.srt")), "1\n" + kTime + "\nFR Wait\xE2\x80\xA6 what?\n\n");
    EXPECT_TRUE(program->wait_for_stderr("Encodage de " + in("wait.srt") + " : WINDOWS-1252, deviné", kPatience))
        << program->err();
}

// UTF-8 with curly apostrophes and one byte of Windows-1252: no encoding, asked
// or guessed, reads it whole; the file stays, and the message names the line.
TEST_F(Inbox, Utf8WithAStrayByteIsKeptUnderAnyEncoding) {
    const std::string stray =
        "1\n" + kTime + "\nYou\xE2\x80\x99re late, aren\xE2\x80\x99t you?\n\n2\n" + kTime2 + "\nIt\x92s fine.\n\n";
    for (const std::string encoding : {"auto", "WINDOWS-1252"}) {
        SCOPED_TRACE(encoding);
        extra_args = {"--input_encoding", encoding};
        start();
        expect_failure("stray-" + encoding + ".srt", stray,
                       "le fichier mêle l'UTF-8 (2 caractères hors ASCII) et un autre encodage (1 octet hors UTF-8, "
                       "ligne 7 ; le premier : octet 0x92 invalide ligne 7");
        EXPECT_TRUE(list_dir(out.path().string()).empty());
        EXPECT_TRUE(server.requests().empty());
        program.reset();
    }
}

// The name is checked before any file is dropped. The program is expected to end by itself with
// status 2, hence run_to_end() instead of start().
TEST_F(Inbox, AnUnknownEncodingIsRefusedAtStart) {
    extra_args = {"--input_encoding", "WINDOWS-9999"};
    const auto result = test_support::run_to_end(arguments());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--input_encoding attend auto ou un encodage connu d'iconv"), std::string::npos)
        << result.err;
    // The refused value is quoted back as it was typed, next to what the option accepts.
    EXPECT_NE(result.err.find("« WINDOWS-9999 »"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A file emptied (a writer that truncates, a touch storm that re-creates it) fails and stays:
// its empty output would replace the translation of the file that had that name.
TEST_F(Inbox, AnEmptiedFileLeavesTheEarlierTranslationAsItIs) {
    start();
    write_file(in("e.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("e.srt"))) << program->err();
    ASSERT_TRUE(removed(in("e.srt")));
    int failures = 0;
    for (const std::string blank : {"", "\n\n\n"}) {
        write_file(in("e.srt"), blank);
        ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("e.srt") + " : ", kPatience, ++failures))
            << program->err();
        EXPECT_NE(program->err().find("le fichier est vide, ou blanc : rien n'est traduit ni écrit, et il est gardé"),
                  std::string::npos)
            << program->err();
        EXPECT_EQ(read_file(in("e.srt")), blank);
        EXPECT_EQ(read_file(output("e-fr.srt")), kTwoCuesTranslated);
    }
    EXPECT_EQ(test_support::count_lines_with(program->out(), "Traduction de " + in("e.srt")), 1);
}

}  // namespace
}  // namespace e2e
