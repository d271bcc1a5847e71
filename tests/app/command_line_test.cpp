/*
 * Feeds argument vectors, program name first, to parse_command_line and checks the action it
 * returns, the options it filled in or the French error text it gave. Valid cases mostly start
 * from one complete command line, to which a helper appends the arguments under test; refused ones
 * go through a shared loop that looks for a fragment of the message. The texts of help_text and
 * usage_line are checked next to the options they describe, so an option, its default and its
 * wording have to change together. The shared command line is constant and each test parses its
 * own copy, so the tests can run in any order.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

using Args = std::vector<std::string>;

// The five options that watching a folder into an output folder requires, each name and its value
// in separate elements. The `without` helper below relies on that layout to drop a pair, so an
// option written here as "--name=value" would make it drop the next option's name too.
const Args kAll = {"srt-inbox",
                   "--watch_folder",
                   "in",
                   "--output_folder",
                   "out/",
                   "--libretrad_api_url",
                   "http://h:5000/translate",
                   "--source_lang",
                   "en",
                   "--target_lang",
                   "fr"};

// Every option, then `extra`.
Args with(const Args& extra) {
    // Works on a copy, so kAll stays intact for the other tests. The additions go last because a
    // repeated option takes its last value: with({"--target_lang", "de"}) holds both fr and de,
    // and parses as de.
    Args args = kAll;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Each row's arguments, after every option, are refused with an error holding its text.
void expect_refused(const std::vector<std::pair<Args, std::string>>& rows) {
    // `extra` holds just the added arguments, without the program name. A row whose error depends
    // on a required option being absent can't be written this way, since with() supplies all five.
    for (const auto& [extra, expected] : rows) {
        const CommandLine cl = parse_command_line(with(extra));
        // EXPECT rather than ASSERT, so one failing row doesn't hide the rows after it; the
        // expected text is printed to tell which row it was.
        EXPECT_EQ(cl.action, CommandLine::Action::error) << expected;
        // A fragment is enough, so a row can check just the part of a message that matters to it,
        // such as the quoted value.
        EXPECT_NE(cl.error.find(expected), std::string::npos) << cl.error;
    }
}

TEST(CommandLine, TakesTheFiveOptionsInAnyForm) {
    // In turn: names and values apart; "=" forms in reverse order; abbreviated names; and
    // --watch_folder given twice, where "in" replaces "elsewhere" because the last value counts.
    // All four must give the same options.
    const std::vector<Args> forms = {
        kAll,
        {"srt-inbox", "--target_lang=fr", "--source_lang=en", "--libretrad_api_url=http://h:5000/translate",
         "--output_folder=out/", "--watch_folder=in"},
        {"srt-inbox", "--watch", "in", "--out", "out/", "--lib", "http://h:5000/translate", "--so", "en", "--ta", "fr"},
        {"srt-inbox", "--watch_folder", "elsewhere", "--output_folder", "out/", "--libretrad_api_url",
         "http://h:5000/translate", "--source_lang", "en", "--target_lang", "fr", "--watch_folder", "in"},
    };
    for (const Args& args : forms) {
        const CommandLine cl = parse_command_line(args);
        // ASSERT, because the options of a refused command line say nothing useful; the parser's
        // own error is printed as the reason.
        ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
        EXPECT_EQ(cl.options.watch_folder, "in");
        EXPECT_EQ(cl.options.output_folder, "out/");
        EXPECT_EQ(cl.options.libretrad_api_url, "http://h:5000/translate");
        EXPECT_EQ(cl.options.source_lang, "en");
        // Target languages are a list even when one is given, since --target_lang also takes
        // several separated by commas.
        EXPECT_EQ(cl.options.target_langs, std::vector<std::string>{"fr"});
    }
}

// A value is whatever follows its option, even when it starts with a dash: "-x" is a folder here
// and "--" a language code made of allowed characters. What can't serve as a value is the name of
// a known option, which ErrorsNameTheProblem shows being reported as a missing value.
TEST(CommandLine, ValuesStayExactlyAsTyped) {
    const CommandLine cl =
        parse_command_line({"srt-inbox", "--watch_folder", " a b ", "--output_folder", "-x",
                            "--libretrad_api_url=HTTPS://h", "--source_lang", "zh_Hant", "--target_lang", "--"});
    ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
    // The spaces around the folder's name are part of it and must not be trimmed.
    EXPECT_EQ(cl.options.watch_folder, " a b ");
    EXPECT_EQ(cl.options.output_folder, "-x");
    // The upper-case scheme passes the address check and is kept in that case, not rewritten in
    // lower case.
    EXPECT_EQ(cl.options.libretrad_api_url, "HTTPS://h");
    EXPECT_EQ(cl.options.source_lang, "zh_Hant");
    EXPECT_EQ(cl.options.target_langs, std::vector<std::string>{"--"});
}

TEST(CommandLine, Help) {
    // Help is asked for with none of the required options present, so it has to be recognised
    // before their absence is reported. "--he" shows that it can be abbreviated like the other
    // options.
    for (const Args& args : {Args{"srt-inbox", "-h"}, Args{"srt-inbox", "--help"}, Args{"srt-inbox", "--he"}})
        EXPECT_EQ(parse_command_line(args).action, CommandLine::Action::help);
    const std::string help = help_text();
    // Where the last fragment was found. Each search starts there, so the fragments must appear in
    // the order listed; an option described out of its place fails even though its text is in the
    // help.
    std::size_t previous = 0;
    for (const char* part :
         {"Usage : srt-inbox",
          "Surveille un dossier pour trouver de nouveaux .srt et demande "
          "la traduction à une instance LibreTrad.",
          "-h, --help", "--watch_folder WATCH_FOLDER", "Le dossier à surveiller. ex: /home/moi/a_traduire/.",
          "--output_folder OUTPUT_FOLDER", "Le dossier de destination. ex: /home/moi/traductions/.",
          "--libretrad_api_url LIBRETRAD_API_URL", "URL api de LibreTrad. ex: http://", "--source_lang SOURCE_LANG",
          "Langue origine. ex: en.", "--target_lang TARGET_LANG", "Langue de sortie. ex: fr."}) {
        const std::size_t at = help.find(part, previous);
        // Stops at the first missing fragment: with npos as the next starting point, every later
        // search would fail as well and bury the real cause.
        ASSERT_NE(at, std::string::npos) << part;
        previous = at;
    }
}

TEST(CommandLine, ErrorsNameTheProblem) {
    // Gives the complete command line less one option and its value, so that a single required
    // option is missing.
    auto without = [](const std::string& option) {
        Args args;
        for (std::size_t i = 0; i < kAll.size(); ++i) {
            if (kAll[i] == option) {
                // Steps over the value, and the loop's own increment then moves past it. For
                // --watch_folder, at index 1, i becomes 2 and then 3, so "in" at index 2 is
                // dropped as well.
                ++i;
                continue;
            }
            args.push_back(kAll[i]);
        }
        return args;
    };
    // Unlike the rows of expect_refused, these hold whole command lines, since some must lack a
    // required option. When several are missing, one error lists them all. Numeric limits are
    // probed just outside the range: 11 for --retries (0 to 10), 17 for --parallel_requests (1 to
    // 16), 129 for --batch_size (1 to 128). --rescan has two messages: 0 is refused as not
    // positive, while 0.999 is positive but under the minimum of 1.
    const std::vector<std::pair<Args, std::string>> cases = {
        {without("--watch_folder"), "requises : --watch_folder"},
        {without("--output_folder"), "requises : --output_folder"},
        {without("--libretrad_api_url"), "requises : --libretrad_api_url"},
        {without("--source_lang"), "requises : --source_lang"},
        {without("--target_lang"), "requises : --target_lang"},
        {{"srt-inbox"}, "--watch_folder, --output_folder, --libretrad_api_url, --source_lang, --target_lang"},
        {with({"--verbose"}), "--verbose"},
        // Mistyped options: the word typed, and the option meant.
        {with({"-target_lang", "es"}),
         "option inconnue ou ambiguë : -target_lang ; les options longues s'écrivent avec deux tirets : "
         "--target_lang"},
        {with({"-retries=2"}), "-retries=2 ; les options longues s'écrivent avec deux tirets : --retries"},
        {with({"-x"}), "option inconnue ou ambiguë : -x"},
        {with({"--target_lnag", "es"}),
         "option inconnue ou ambiguë : --target_lnag ; vouliez-vous dire --target_lang ?"},
        {with({"--watch-folder", "in"}), "--watch-folder ; vouliez-vous dire --watch_folder ?"},
        {with({"--Output_Folder=out"}), "vouliez-vous dire --output_folder ?"},
        {with({"--hlep"}), "vouliez-vous dire --help ?"},
        {with({"--s", "en"}), "option inconnue ou ambiguë : --s"},  // --source_lang or --sentences
        {with({"extra"}), "les fichiers donnés (extra...) sont traduits sans surveiller de dossier"},
        {with({"--in_place"}), "--in_place écrit chaque traduction à côté de son fichier"},
        {with({"--target_lang"}), "--target_lang demande une valeur"},
        {{"srt-inbox", "--watch_folder", "in", "--output_folder", "out", "--libretrad_api_url", "u", "--source_lang",
          "--target_lang", "fr"},
         "--source_lang demande une valeur"},
        // Values that do not fit their option: the error names the option and quotes the value.
        {with({"--target_lang="}), "--target_lang attend un code de langue"},
        {with({"--output_folder="}), "--output_folder attend un dossier, pas une valeur vide"},
        {with({"--watch_folder", ""}), "--watch_folder attend un dossier, pas une valeur vide"},
        {with({"--target_lang", "../x"}),
         "--target_lang attend un code de langue fait de lettres, de chiffres, de « - » "
         "ou de « _ », pas « ../x »"},
        {with({"--target_lang", "fr\nde"}), "--target_lang attend un code de langue"},
        {with({"--source_lang", "en fr"}), "--source_lang attend un code de langue"},
        {with({"--source_lang", "fr/"}), "--source_lang attend un code de langue"},
        {with({"--source_lang", "\xC3\xA9"}), "--source_lang attend un code de langue"},
        {with({"--libretrad_api_url", "127.0.0.1:5000/translate"}), "--libretrad_api_url attend une adresse http://"},
        {with({"--libretrad_api_url", "ftp://h/translate"}), "pas « ftp://h/translate »"},
        {with({"--libretrad_api_url", "http://"}), "--libretrad_api_url attend"},
        {with({"--libretrad_api_url", "http:/h"}), "--libretrad_api_url attend"},
        {with({"--libretrad_api_url", "http://h/a b"}), "--libretrad_api_url attend"},
        {with({"--libretrad_api_url", "http://h/\n"}), "--libretrad_api_url attend"},
        {with({"--libretrad_api_url="}), "--libretrad_api_url attend"},
        {with({"--request_timeout", "0"}),
         "--request_timeout attend un nombre de secondes positif, au plus 31536000 (un an), pas « 0 »"},
        {with({"--request_timeout", "31536001"}), "au plus 31536000 (un an), pas « 31536001 »"},
        {with({"--request_timeout", "-1"}), "--request_timeout attend"},
        {with({"--request_timeout", "abc"}), "--request_timeout attend"},
        {with({"--request_timeout", "nan"}), "--request_timeout attend"},
        {with({"--request_timeout", "0x1A"}), "--request_timeout attend"},
        {with({"--settle", " 5"}), "--settle attend"},
        {with({"--settle", "5 "}), "--settle attend"},
        // A walk of the whole tree more often than every second would keep a processor busy.
        {with({"--rescan", "0.999"}),
         "--rescan attend un nombre de secondes d'au moins 1, au plus 31536000 (un an), pas « 0.999 »"},
        {with({"--rescan", "1e-9"}), "--rescan attend un nombre de secondes d'au moins 1"},
        {with({"--rescan", "0.001"}), "--rescan attend un nombre de secondes d'au moins 1"},
        {with({"--rescan", "0"}), "--rescan attend un nombre de secondes positif"},
        {with({"--retries", "11"}), "--retries attend un nombre entier de 0 à 10, pas « 11 »"},
        {with({"--retries", "-1"}), "--retries attend"},
        {with({"--retries", "1.5"}), "--retries attend"},
        {with({"--parallel_requests", "0"}), "--parallel_requests attend un nombre entier de 1 à 16"},
        {with({"--parallel_requests", "17"}), "--parallel_requests attend"},
        {with({"--parallel_requests", ""}), "--parallel_requests attend"},
        {with({"--batch_size", "0"}), "--batch_size attend un nombre entier de 1 à 128"},
        {with({"--batch_size", "129"}), "--batch_size attend"},
    };
    // The same two checks as expect_refused, made here on `args` as it stands, without putting the
    // five options in front.
    for (const auto& [args, expected] : cases) {
        const CommandLine cl = parse_command_line(args);
        EXPECT_EQ(cl.action, CommandLine::Action::error) << expected;
        EXPECT_NE(cl.error.find(expected), std::string::npos) << cl.error;
    }
}

TEST(CommandLine, SuggestsOnlyANearOption) {
    // Typed as std::string, not const char*, so that it can be appended to the expected message
    // below. "--s" is refused as ambiguous, being the start of --source_lang, --sentences,
    // --settle and --styles; the other two are too far from any option to be taken for a typing
    // error.
    for (const std::string typed : {"--verbose", "--s", "--xyz"}) {
        const CommandLine cl = parse_command_line(with({typed}));
        // Compares the whole error, not a fragment: a suggestion added after the typed word would
        // go unnoticed in a search.
        EXPECT_EQ(cl.error, "option inconnue ou ambiguë : " + typed);
    }
    // Abbreviations stay as they were.
    const CommandLine cl = parse_command_line(with({"--ret", "2", "--api", "k", "--tar=de"}));
    // An abbreviation works as soon as one option fits it. "--ret" can only be --retries, because
    // --request_timeout and --rescan differ at the third letter. "--tar=de" comes after the fr of
    // kAll and so replaces it.
    ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
    EXPECT_EQ(cl.options.retries, 2);
    EXPECT_EQ(cl.options.api_key_file, "k");
    EXPECT_EQ(cl.options.target_langs, std::vector<std::string>{"de"});
}

TEST(CommandLine, OptionalExchangeSettings) {
    // Nothing but the required options is given, so these are the parser's own defaults. The help
    // text checked at the end of this test states the same numbers.
    const CommandLine defaults = parse_command_line(kAll);
    EXPECT_EQ(defaults.options.request_timeout_seconds, 60);
    EXPECT_EQ(defaults.options.retries, 0);
    EXPECT_EQ(defaults.options.parallel_requests, 1);
    EXPECT_EQ(defaults.options.batch_size, 1);

    Args args = kAll;
    // The three whole numbers are the largest accepted: 10, 16 and 128. Together with the refusals
    // of 11, 17 and 129 in ErrorsNameTheProblem they fix the upper limits from both sides.
    for (const char* extra : {"--request_timeout", "2.5", "--retries=10", "--parallel", "16", "--batch_size=128"})
        args.push_back(extra);
    const CommandLine cl = parse_command_line(args);
    ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
    // An exact comparison is fine here, since 2.5 has an exact binary representation.
    EXPECT_EQ(cl.options.request_timeout_seconds, 2.5);
    EXPECT_EQ(cl.options.retries, 10);
    EXPECT_EQ(cl.options.parallel_requests, 16);
    EXPECT_EQ(cl.options.batch_size, 128);

    // The brackets mark the option as one that can be left out.
    EXPECT_NE(usage_line().find("[--retries RETRIES]"), std::string::npos);
    // The help states the defaults that the parser gives.
    const std::string help = help_text();
    // These fragments repeat the 60, 0 and 1 asserted above and the default name pattern and
    // format. Changing a default means changing the parser, its help and both sets of checks.
    for (const char* stated : {"en secondes (60 par défaut).", "de 0 à 10 (0 par défaut).", "de 1 à 16 (1 par défaut).",
                               "langue de sortie ({name}-{lang}.{ext} par défaut) ;", "; srt par défaut."})
        EXPECT_NE(help.find(stated), std::string::npos) << stated << "\n" << help;
}

TEST(CommandLine, ReadingSettings) {
    const CommandLine defaults = parse_command_line(kAll);
    // Empty means that no encoding was asked for. It can't be typed: an empty --input_encoding is
    // among the refused rows below.
    EXPECT_EQ(defaults.options.input_encoding, "");
    EXPECT_FALSE(defaults.options.lenient);

    // Every row also gives --lenient, in full or shortened and before or after the encoding, so
    // the loop can expect it to be set each time.
    const std::vector<std::pair<Args, std::string>> good = {
        {{"--lenient", "--input_encoding", "auto"}, "auto"},
        {{"--input_encoding=windows-1252", "--len"}, "windows-1252"},
        {{"--input", "GBK", "--lenient"}, "GBK"},
    };
    for (const auto& [extra, encoding] : good) {
        const CommandLine cl = parse_command_line(with(extra));
        ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
        // The name is kept in the case it was typed in, "GBK" as well as "windows-1252".
        EXPECT_EQ(cl.options.input_encoding, encoding);
        EXPECT_TRUE(cl.options.lenient);
    }
    // An option without a value refuses any "=", even with nothing after it, as in "--len=". The
    // error gives the full name, --lenient, though an abbreviation was typed. "--l=x" fails
    // earlier, because --lenient and --libretrad_api_url both start that way, and its error quotes
    // the whole word with its "=x".
    const std::vector<std::pair<Args, std::string>> bad = {
        {{"--input_encoding", "WINDOWS-9999"}, "--input_encoding attend auto ou un encodage connu d'iconv"},
        {{"--input_encoding", ""}, "pas «  »"},
        {{"--input_encoding"}, "--input_encoding demande une valeur"},
        {{"--input_encoding", "--lenient"}, "--input_encoding demande une valeur"},
        {{"--lenient=yes"}, "l'option --lenient ne prend pas de valeur"},
        {{"--len="}, "l'option --lenient ne prend pas de valeur"},
        {{"--l=x"}, "option inconnue ou ambiguë : --l=x"},
    };
    expect_refused(bad);
    EXPECT_NE(usage_line().find("[--input_encoding INPUT_ENCODING] [--lenient]"), std::string::npos) << usage_line();
    const std::string help = help_text();
    // Fixes the layout as well as the words: the option is indented by two spaces, and its
    // description starts on the next line, in the help column.
    EXPECT_NE(help.find("  --lenient\n                        Pour les fichiers aux lignes de temps inhabituelles"),
              std::string::npos)
        << help;
    EXPECT_NE(
        help.find(
            "  --input_encoding INPUT_ENCODING\n                        Pour les fichiers qui ne sont pas en UTF-8"),
        std::string::npos)
        << help;
}

TEST(CommandLine, LayoutOptions) {
    const CommandLine defaults = parse_command_line(kAll);
    EXPECT_FALSE(defaults.options.sentences);
    // Zero lies outside the accepted range of 10 to 1000, so it can stand for a length that was
    // not set without being confused with a typed one.
    EXPECT_EQ(defaults.options.max_line_length, 0);
    EXPECT_FALSE(defaults.options.keep_formatting);

    // The options are given in full, shortened, and in another order. The last row repeats
    // --sentences: setting a flag twice is no error and doesn't turn it off again.
    for (const Args& extra :
         {Args{"--sentences", "--max_line_length", "42", "--keep_formatting"}, Args{"--sent", "--max=42", "--keep"},
          Args{"--max_line_length=42", "--keep_formatting", "--sentences", "--sentences"}}) {
        const CommandLine cl = parse_command_line(with(extra));
        ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
        EXPECT_TRUE(cl.options.sentences);
        EXPECT_TRUE(cl.options.keep_formatting);
        EXPECT_EQ(cl.options.max_line_length, 42);
        // The required options before these flags must come through unchanged.
        EXPECT_EQ(cl.options.target_langs, std::vector<std::string>{"fr"});
    }

    // 9 and 1001 lie just outside the range. "4x" must be refused as a whole, not read as 4. With
    // "--max_line_length --sentences", the second word is a known option, so the length is
    // reported as missing instead of being taken as "--sentences".
    const std::vector<std::pair<Args, std::string>> bad = {
        {{"--sentences=yes"}, "l'option --sentences ne prend pas de valeur"},
        {{"--keep_formatting=yes"}, "l'option --keep_formatting ne prend pas de valeur"},
        {{"--max_line_length", "9"}, "--max_line_length attend un nombre entier de 10 à 1000, pas « 9 »"},
        {{"--max_line_length", "1001"}, "pas « 1001 »"},
        {{"--max_line_length", "4x"}, "pas « 4x »"},
        {{"--max_line_length", "--sentences"}, "--max_line_length demande une valeur"},
        {{"--max_line_length"}, "--max_line_length demande une valeur"},
    };
    expect_refused(bad);
    EXPECT_NE(usage_line().find(" [--sentences] [--max_line_length MAX_LINE_LENGTH] [--keep_formatting]"),
              std::string::npos)
        << usage_line();
    EXPECT_NE(help_text().find("\n  --keep_formatting\n                        Garde la mise en forme"),
              std::string::npos);
    EXPECT_NE(help_text().find("\n  --sentences\n                        Envoie ensemble"), std::string::npos);
}

TEST(CommandLine, ServiceOptions) {
    const CommandLine defaults = parse_command_line(kAll);
    // The pattern is kept as text with its placeholders in it; they are not replaced while
    // parsing.
    EXPECT_EQ(defaults.options.name_pattern.text, "{name}-{lang}.{ext}");
    EXPECT_FALSE(defaults.options.existing);

    // One accepted command line: what is added to kAll, then the languages and the pattern it must
    // give. Whether --existing is expected isn't stored, but read from `extra` in the loop.
    struct Good {
        Args extra;
        std::vector<std::string> targets;
        std::string pattern;
    };
    // {name} may be repeated, {title} can take its place, and placeholders need nothing between
    // them. A language list keeps its order and its spelling, as "pt-BR" and "pt_PT" show.
    const std::vector<Good> good = {
        {{"--target_lang", "fr,de,es"}, {"fr", "de", "es"}, "{name}-{lang}.{ext}"},
        {{"--target_lang=pt-BR,pt_PT", "--existing"}, {"pt-BR", "pt_PT"}, "{name}-{lang}.{ext}"},
        {{"--name_pattern", "{name}.{lang}.srt", "--exi"}, {"fr"}, "{name}.{lang}.srt"},
        {{"--name=[{lang}] {name} {name}.srt", "--existing"}, {"fr"}, "[{lang}] {name} {name}.srt"},
        {{"--name_pattern", "{lang}{name}"}, {"fr"}, "{lang}{name}"},
        {{"--name_pattern", "{title}.{lang}{flags}.srt"}, {"fr"}, "{title}.{lang}{flags}.srt"},
    };
    for (const Good& g : good) {
        const CommandLine cl = parse_command_line(with(g.extra));
        ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
        EXPECT_EQ(cl.options.target_langs, g.targets);
        EXPECT_EQ(cl.options.name_pattern.text, g.pattern);
        // The expected value comes from the row's last argument: "--exi" at the end of the third
        // row gives true, "{lang}{name}" at the end of the fifth gives false. A new row with this
        // option must therefore put it last.
        EXPECT_EQ(cl.options.existing, g.extra.back().starts_with("--exi"));
    }

    // The message up to its opening quotation mark. A row can add the refused value and the
    // closing mark to check the quoting too; an empty value then gives two spaces between the
    // marks.
    const std::string pattern =
        "--name_pattern attend un modèle de nom qui contient {name} (ou {title}) et {lang}, sans « / » ni "
        "caractère de contrôle, pas « ";
    // {flags} doesn't replace {name}, and "{Name}" isn't recognised, since placeholders are
    // case-sensitive. Languages are compared without regard to case, so "pt-BR,pt-br" counts as a
    // repeat. A space after a comma belongs to the code and makes it invalid. A bad code within a
    // list gets the plural wording, a single bad code the singular one checked in
    // ErrorsNameTheProblem.
    const std::vector<std::pair<Args, std::string>> bad = {
        {{"--name_pattern", ""}, pattern + " »"},
        {{"--name_pattern", "{name}.srt"}, pattern + "{name}.srt »"},
        {{"--name_pattern", "{lang}.srt"}, pattern},
        {{"--name_pattern", "{flags}{lang}.srt"}, pattern},
        {{"--name_pattern", "{title}.srt"}, pattern},
        {{"--name_pattern", "{Name}-{lang}.srt"}, pattern},
        {{"--name_pattern", "../{name}-{lang}.srt"}, pattern},
        {{"--name_pattern", "{name}/{lang}.srt"}, pattern},
        {{"--name_pattern", "{name}\n{lang}.srt"}, pattern},
        {{"--name_pattern"}, "--name_pattern demande une valeur"},
        {{"--existing=yes"}, "l'option --existing ne prend pas de valeur"},
        {{"--target_lang", "fr,,de"},
         "--target_lang attend des codes de langue séparés par des virgules, sans code vide, pas « fr,,de »"},
        {{"--target_lang", "fr,"}, "sans code vide"},
        {{"--target_lang", ",fr"}, "sans code vide"},
        {{"--target_lang", ","}, "sans code vide"},
        {{"--target_lang", "fr,de,fr"}, "--target_lang attend des langues toutes différentes, pas « fr,de,fr »"},
        {{"--target_lang", "pt-BR,pt-br"}, "des langues toutes différentes"},
        {{"--target_lang", "fr,../x"},
         "--target_lang attend des codes de langue faits de lettres, de chiffres, de « - "
         "» ou de « _ », séparés par des virgules, pas « fr,../x »"},
        {{"--target_lang", "fr, de"}, "séparés par des virgules, pas « fr, de »"},
    };
    expect_refused(bad);
    EXPECT_NE(usage_line().find(" [--name_pattern NAME_PATTERN] [--existing]"), std::string::npos) << usage_line();
}

// Each format taken once; a name pattern without {ext} must give each format's
// own files its extension, SubRip's excepted, which take any name as before.
TEST(CommandLine, FormatsAndTheirNames) {
    using subtitles::Format;
    EXPECT_EQ(parse_command_line(kAll).options.formats, std::vector{Format::srt});
    // Formats are read in any case and kept in the order typed, so "ass,srt" gives ass first. A
    // fixed extension is accepted when it suits the one format taken: .vtt for vtt, and .ssa for
    // ass. With srt alone, .txt passes, and so does a name that ends in the language.
    const std::vector<std::pair<Args, std::vector<Format>>> good = {
        {{"--formats", "srt,vtt,ass"}, {Format::srt, Format::vtt, Format::ass}},
        {{"--formats=VTT"}, {Format::vtt}},
        {{"--formats", "ass,srt", "--name_pattern", "{title}.{lang}.{ext}"}, {Format::ass, Format::srt}},
        {{"--formats", "vtt", "--name_pattern", "{name}.{lang}.vtt"}, {Format::vtt}},
        {{"--formats", "ass", "--name_pattern", "{name}.{lang}.ssa"}, {Format::ass}},
        {{"--name_pattern", "{name}.{lang}.txt"}, {Format::srt}},
        {{"--name_pattern", "{name}.{ext}.{lang}"}, {Format::srt}},
    };
    for (const auto& [extra, formats] : good) {
        const CommandLine cl = parse_command_line(with(extra));
        ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
        EXPECT_EQ(cl.options.formats, formats);
    }
    // The end shared by these errors. What comes before it names the format whose files would get
    // the wrong extension, which is how the rows tell srt, vtt and ass apart.
    const std::string unfit = "une autre extension que la leur ; terminez le modèle par .{ext}";
    // With "srt,vtt", a fixed extension suits one format at most: "{name}-{lang}.srt" is refused
    // for vtt and "{name}.{lang}.vtt" for srt. In the last row {ext} does end the pattern, but
    // without a dot before it the name has no extension of its own, as in "film-frass".
    expect_refused({
        {{"--formats", "srt,webvtt"},
         "--formats attend des formats parmi srt, vtt et ass, séparés par des virgules, pas « srt,webvtt »"},
        {{"--formats", "srt,"}, "--formats attend des formats parmi srt, vtt et ass"},
        {{"--formats", ""}, "--formats attend des formats parmi srt, vtt et ass"},
        {{"--formats", "srt,SRT"}, "--formats attend des formats tous différents, pas « srt,SRT »"},
        {{"--formats", "vtt", "--name_pattern", "{name}.{lang}"},
         "le modèle de nom « {name}.{lang} » donnerait aux traductions des fichiers vtt " + unfit},
        {{"--formats", "srt,vtt", "--name_pattern", "{name}-{lang}.srt"}, "des fichiers vtt " + unfit},
        // Beside another format, SubRip's outputs must keep their extension too.
        {{"--formats", "srt,vtt", "--name_pattern", "{name}.{lang}.vtt"}, "des fichiers srt " + unfit},
        {{"--formats", "ass", "--name_pattern", "{name}-{lang}.vtt"}, "des fichiers ass " + unfit},
        // {ext} elsewhere than at the end leaves another extension there.
        {{"--formats", "vtt", "--name_pattern", "{name}.{ext}.{lang}"}, "des fichiers vtt " + unfit},
        {{"--formats", "vtt", "--name_pattern", "{name}.{lang}.{ext}.bak"}, "des fichiers vtt " + unfit},
        {{"--formats", "ass", "--name_pattern", "{name}-{lang}{ext}"}, "des fichiers ass " + unfit},
    });
}

// The ASS styles to translate, as typed but for the spaces around each name;
// ASS files must be taken for the option to mean anything.
TEST(CommandLine, StylesOfAssFiles) {
    EXPECT_TRUE(parse_command_line(kAll).options.styles.empty());  // not set: every style
    // Spaces inside a name stay, so " Default , OP Romaji 2,main" gives "Default", "OP Romaji 2"
    // and "main", with the case untouched.
    const std::vector<std::pair<Args, std::vector<std::string>>> good = {
        {{"--formats", "ass", "--styles", "Default"}, {"Default"}},
        {{"--formats", "srt,ass", "--styles", " Default , OP Romaji 2,main"}, {"Default", "OP Romaji 2", "main"}},
    };
    for (const auto& [extra, styles] : good) {
        const CommandLine cl = parse_command_line(with(extra));
        ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
        EXPECT_EQ(cl.options.styles, styles);
    }
    // The first three rows take ass so that the fault found is in the list of names. "Default, "
    // is refused because its second name is empty once trimmed. The last two lack ass, first by
    // default and then by an explicit list.
    expect_refused({
        {{"--formats", "ass", "--styles", ""}, "--styles attend des noms de styles ASS séparés par des virgules"},
        {{"--formats", "ass", "--styles", "Default,,Sign"}, "aucun vide, pas « Default,,Sign »"},
        {{"--formats", "ass", "--styles", "Default, "}, "aucun vide"},
        {{"--styles", "Default"}, "--styles ne vaut que pour les fichiers ASS et SSA : ajoutez ass à --formats"},
        {{"--formats", "srt,vtt", "--styles", "Default"}, "ajoutez ass à --formats"},
    });
}

TEST(CommandLine, SettleTakesPositiveSeconds) {
    EXPECT_EQ(parse_command_line(kAll).options.settle_seconds, 0);  // not set: a file is taken once closed
    // Fractions are accepted, unlike for --retries, which refuses 1.5.
    EXPECT_EQ(parse_command_line(with({"--settle", "1.5"})).options.settle_seconds, 1.5);
    EXPECT_EQ(parse_command_line(with({"--sett=30"})).options.settle_seconds, 30);
    EXPECT_EQ(parse_command_line(with({"--rescan", "1"})).options.rescan_seconds, 1);  // the least walk
    // Exponents are read before the minimum is applied: 0.1e1 is 1 and passes, whereas 1e-9 is
    // refused in ErrorsNameTheProblem as less than 1.
    EXPECT_EQ(parse_command_line(with({"--rescan", "0.1e1"})).options.rescan_seconds, 1);
    // Zero means "not set" in the options, yet it can't be asked for by typing it: a given
    // --settle must be positive.
    expect_refused({
        {{"--settle", "0"}, "--settle attend un nombre de secondes positif, au plus 31536000 (un an), pas « 0 »"},
        {{"--settle", "-2"}, "--settle attend un nombre de secondes positif"},
        {{"--settle", ""}, "--settle attend un nombre de secondes positif"},
        {{"--settle"}, "--settle demande une valeur"},
    });
    EXPECT_NE(usage_line().find(" [--existing] [--settle SETTLE]"), std::string::npos) << usage_line();
}

TEST(CommandLine, MemoryFile) {
    EXPECT_EQ(parse_command_line(kAll).options.memory, "");  // none by default
    // The vector's type is written out because a loop can't deduce one from nested braces. In both
    // forms the path starts with a space, which must be kept, also right after the "=".
    for (const Args& extra : std::vector<Args>{{"--memory", " a b.sqlite"}, {"--mem= a b.sqlite"}}) {
        const CommandLine cl = parse_command_line(with(extra));
        ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
        EXPECT_EQ(cl.options.memory, " a b.sqlite");
    }
    // An empty path is refused rather than read as "no memory", which is what leaving the option
    // out means.
    expect_refused({{{"--memory", ""}, "--memory attend un fichier, pas une valeur vide"},
                    {{"--memory"}, "--memory demande une valeur"},
                    {{"--memory", "--existing"}, "--memory demande une valeur"}});
    EXPECT_NE(usage_line().find(" [--memory MEMORY]"), std::string::npos) << usage_line();
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Files to translate at once need no folder; --in_place needs no output folder.
TEST(CommandLine, FilesAndInPlaceNeedFewerFolders) {
    // A command line without folders, on which each case below builds. kAll can't serve here,
    // because it already names both folders.
    const Args server = {
        "srt-inbox", "--libretrad_api_url", "http://h/translate", "--source_lang", "en", "--target_lang", "fr"};
    Args files = server;
    // Files and options may be mixed. The "2" belongs to --retries and isn't a file, while a lone
    // "-" is taken as a file, not as an option. With the folders of kAll present, a file is
    // refused instead, as the "extra" row of ErrorsNameTheProblem shows.
    files.insert(files.end(), {"a b.srt", "--retries", "2", "-", "dir/c.vtt"});
    const CommandLine command = parse_command_line(files);
    ASSERT_EQ(command.action, CommandLine::Action::run) << command.error;
    // Files keep the order they were typed in, whatever options stand between them.
    EXPECT_EQ(command.options.files, (std::vector<std::string>{"a b.srt", "-", "dir/c.vtt"}));
    EXPECT_EQ(command.options.retries, 2);

    Args in_place = server;
    in_place.insert(in_place.end(), {"--watch_folder", "lib", "--in_place"});
    const CommandLine library = parse_command_line(in_place);
    // No --output_folder is given, and the command is still complete. Giving both is an error,
    // which ErrorsNameTheProblem checks by adding --in_place to kAll.
    ASSERT_EQ(library.action, CommandLine::Action::run) << library.error;
    EXPECT_TRUE(library.options.in_place);
    EXPECT_TRUE(library.options.files.empty());

    // Neither a file nor a folder to watch: --in_place lifts the need for an output folder, but
    // not for a source of subtitles.
    Args nothing = server;
    nothing.push_back("--in_place");
    EXPECT_NE(parse_command_line(nothing).error.find("requises : --watch_folder"), std::string::npos);
    EXPECT_NE(usage_line().find(" [--in_place] "), std::string::npos) << usage_line();
    // Files come at the very end of the usage line, after every option, so a new option has to be
    // added before them.
    EXPECT_TRUE(usage_line().ends_with(" [FICHIER...]")) << usage_line();
}

}  // namespace
}  // namespace app
