/*
 * Turns the argument list into an Options value, a request for help, or one French error message.
 * Every option but help is a row of kOptions, and its row index ties things together: the code
 * getopt returns, the slot in Values, and the name shown in errors. collect_values gathers raw
 * strings first; parse_command_line then checks files and folders, missing options, each value
 * through its row's store function, and at last the rules that join two options. An empty string
 * means success along this chain, and the first message stops it. The usage and help texts come
 * from the same table.
 */
#include "app/command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "encoding/text_encoding.hpp"
#include "platform/console.hpp"
#include "platform/message_text.hpp"
#include "subtitles/lines.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace app {

namespace {

// Checks a value and stores it in the options. Returns what the option expects
// when the value does not fit ("un nombre entier de 0 à 10"), or "" when it fits.
using Store = std::string (*)(const std::string& value, Options& options);

// The default value of an option, for its help.
using ShowDefault = std::string (*)(const Options& defaults);

// One row of the table. Rows are written positionally, so a new field goes at the end with a
// default, as flag and show_default have; a row that needs show_default must spell out flag first.
struct OptionDef {
    const char* name;
    const char* help;  // "{default}" stands for the default value
    // The general rule only: required_here lifts it from the two folders in some commands.
    bool required;
    // Sees one value at a time; a rule between two options belongs after store_values, when both
    // are stored.
    Store store;
    bool flag = false;  // takes no value
    // When null, help_text fills {default} with nothing, so a row whose help holds {default} needs
    // this function.
    ShowDefault show_default = nullptr;
};

// The field is a template argument because a row holds a plain function pointer, which can carry
// no data: each field gets its own function. The same holds for the store templates below.
template <int Options::*Field>
std::string shown_number(const Options& defaults) {
    return std::to_string(defaults.*Field);
}

// %g drops trailing zeros, so 30.0 shows as "30", and its six significant digits keep the text far
// below 32 bytes.
std::string shown_seconds(const Options& defaults) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", defaults.request_timeout_seconds);
    return text;
}

std::string shown_pattern(const Options& defaults) { return defaults.name_pattern.text; }

std::string shown_formats(const Options& defaults) {
    std::string shown;
    for (const subtitles::Format format : defaults.formats)
        shown.append(shown.empty() ? "" : ",").append(subtitles::format_name(format));
    return shown;
}

// An empty folder would mean the current one, unseen: an options file with a line
// left blank must not have the program write wherever it was started.
template <std::string Options::*Field>
std::string folder(const std::string& value, Options& options) {
    if (value.empty()) return "un dossier, pas une valeur vide";
    options.*Field = value;
    return "";
}

template <std::string Options::*Field>
std::string file(const std::string& value, Options& options) {
    if (value.empty()) return "un fichier, pas une valeur vide";
    options.*Field = value;
    return "";
}

// The ranges are spelled out so that the locale plays no part and bytes above 127 fail. "pt-BR"
// and "zh_Hans" pass; "../fr" fails on its first dot, which matters as a target code goes into a
// file name.
bool is_language_code(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
    }
    return true;
}

constexpr const char* kLanguageCode = "un code de langue fait de lettres, de chiffres, de « - » ou de « _ »";

// The language of the input files: a code as the server knows it.
std::string source_language(const std::string& value, Options& options) {
    if (!is_language_code(value)) return kLanguageCode;
    options.source_lang = value;
    return "";
}

using utf8::ascii::equal_ignoring_case;

// "fr", or "fr,de,es": one output per code. A target code also names an output
// file: nothing that could leave the output folder or break a line.
std::string target_languages(const std::string& value, Options& options) {
    if (value.find(',') == std::string::npos) {
        if (!is_language_code(value)) return kLanguageCode;
        options.target_langs = {value};
        return "";
    }
    // Collected aside and moved in at the end, so a refused list leaves the options as they were.
    std::vector<std::string> codes;
    for (const std::string_view code : utf8::split(value, ',')) {
        if (code.empty()) return "des codes de langue séparés par des virgules, sans code vide";
        if (!is_language_code(code))
            return "des codes de langue faits de lettres, de chiffres, de « - » ou de « _ », séparés par des virgules";
        // In "fr,de,FR", fr and de are kept, then FR matches fr and the whole list is refused.
        for (const std::string& earlier : codes)
            if (equal_ignoring_case(earlier, code)) return "des langues toutes différentes";
        codes.emplace_back(code);
    }
    options.target_langs = std::move(codes);
    return "";
}

// Requires what keeps outputs apart: {name} or {title} for the source, {lang} for each target
// language. "{name}.{lang}.{ext}" passes, while "{name}.{ext}" is refused for want of {lang}. A
// "/" would lead into another folder.
std::string name_pattern(const std::string& value, Options& options) {
    bool plain = true;
    // The cast matters where char is signed: the bytes of "é" would be negative there, hence below
    // ' ', and be taken for control characters.
    for (const char c : value) plain = plain && static_cast<unsigned char>(c) >= ' ' && c != '\x7F' && c != '/';
    const bool named = value.find("{name}") != std::string::npos || value.find("{title}") != std::string::npos;
    if (!plain || !named || value.find("{lang}") == std::string::npos)
        return "un modèle de nom qui contient {name} (ou {title}) et {lang}, sans « / » ni caractère de contrôle";
    options.name_pattern.text = value;
    return "";
}

constexpr std::array kFormats = {subtitles::Format::srt, subtitles::Format::vtt, subtitles::Format::ass};

// "srt", or "srt,vtt,ass": the formats the inbox takes.
std::string formats(const std::string& value, Options& options) {
    // The order typed is kept: "ASS,srt" gives ass, then srt. An empty piece matches no known
    // name, so it needs no test of its own.
    std::vector<subtitles::Format> taken;
    for (const std::string_view name : utf8::split(value, ',')) {
        const auto known = std::find_if(kFormats.begin(), kFormats.end(), [&](subtitles::Format format) {
            return equal_ignoring_case(name, subtitles::format_name(format));
        });
        if (known == kFormats.end()) return "des formats parmi srt, vtt et ass, séparés par des virgules";
        if (std::find(taken.begin(), taken.end(), *known) != taken.end()) return "des formats tous différents";
        taken.push_back(*known);
    }
    options.formats = std::move(taken);
    return "";
}

// "Default,Main Italic": the ASS styles whose lines are translated, spaces
// around each name left out, as the Dialogue lines' fields are read.
std::string styles(const std::string& value, Options& options) {
    std::vector<std::string> taken;
    for (std::string_view name : utf8::split(value, ',')) {
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        // Tested after the trimming, so a name made of spaces alone is refused as well. Unlike
        // languages and formats, a name given twice is accepted.
        if (name.empty()) return "des noms de styles ASS séparés par des virgules, aucun vide";
        taken.emplace_back(name);
    }
    options.styles = std::move(taken);
    return "";
}

// Styles are only of ASS files: without them taken, --styles would say nothing.
std::string styles_fit_formats(const Options& options) {
    // Needs both options stored, in whichever order they were typed, so it runs after
    // store_values. An empty list means that no style was chosen, and then any formats will do.
    if (options.styles.empty() ||
        std::find(options.formats.begin(), options.formats.end(), subtitles::Format::ass) != options.formats.end())
        return "";
    return "--styles ne vaut que pour les fichiers ASS et SSA : ajoutez ass à --formats (par exemple --formats "
           "srt,ass)";
}

// A pattern that does not end with ".{ext}" writes every output with its literal
// extension: it must be one of every format's taken, or a file would be written
// under another format's name. SubRip files alone take any name, as they always have.
std::string pattern_fits_formats(const Options& options) {
    // With "{name}-{lang}.srt" and the formats srt and vtt, srt agrees with the literal extension
    // but vtt does not, so the pattern is refused; "{name}-{lang}.{ext}" is accepted at once by
    // the next test.
    const std::string& pattern = options.name_pattern.text;
    if (pattern.ends_with(".{ext}") || options.formats == std::vector{subtitles::Format::srt}) return "";
    for (const subtitles::Format format : options.formats) {
        const auto written = subtitles::format_of(pattern);
        if (!written || *written != format)
            return "le modèle de nom « " + platform::excerpt(pattern) + " » donnerait aux traductions des fichiers " +
                   std::string(subtitles::format_name(format)) +
                   " une autre extension que la leur ; terminez le modèle par .{ext}, qui reprend l'extension "
                   "de chaque fichier";
    }
    return "";
}

// Only `text` is lowered: `start` must be given in lower case, or an upper-case letter in it would
// never match.
bool starts_with_ignoring_case(std::string_view text, std::string_view start) {
    if (text.size() < start.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (utf8::ascii::lower(text[i]) != start[i]) return false;
    return true;
}

std::string server_address(const std::string& value, Options& options) {
    const std::size_t scheme = starts_with_ignoring_case(value, "http://")    ? 7
                               : starts_with_ignoring_case(value, "https://") ? 8
                                                                              : 0;
    bool plain = true;
    for (const char c : value) plain = plain && static_cast<unsigned char>(c) > ' ' && c != '\x7F';
    if (scheme == 0 || value.size() == scheme || !plain)
        return "une adresse http:// ou https://, sans espace ni caractère de contrôle";
    options.libretrad_api_url = value;
    return "";
}

// A number of seconds above zero, at least `Least`, at most a year.
template <double Options::*Field, int Least = 0>
std::string seconds(const std::string& value, Options& options) {
    char* end = nullptr;
    // strtod never clears errno, so an error left by earlier code would make a good number look
    // out of range.
    errno = 0;
    const double number = std::strtod(value.c_str(), &end);
    // Decimal only: strtod would also read " 5", "0x1A" and "infinity".
    const bool decimal = value.find_first_not_of("0123456789.eE+-") == std::string::npos;
    // "2.5" and "1e3" pass, the latter as 1000. "5e" uses only allowed characters but leaves end
    // on the e, "1e999" sets errno, and "0" or "-1" falls to the test on the sign.
    if (value.empty() || !decimal || *end != '\0' || errno != 0 || !std::isfinite(number) || number <= 0 ||
        number > 86400 * 365)
        return "un nombre de secondes positif, au plus 31536000 (un an)";
    // For --rescan Least is 1: 0.5 is above zero, so it passes the test above and is refused here
    // with a text that gives the true minimum. With Least at 0, this test cannot hold.
    if (number < Least)
        return "un nombre de secondes d'au moins " + std::to_string(Least) + ", au plus 31536000 (un an)";
    options.*Field = number;
    return "";
}

// "auto", or an encoding that iconv can convert from.
std::string input_encoding(const std::string& value, Options& options) {
    if (value != "auto" && !encoding::can_convert_to_utf8(value))
        return "auto ou un encodage connu d'iconv (WINDOWS-1252, LATIN1, GBK... ; la liste : iconv -l)";
    options.input_encoding = value;
    return "";
}

// A flag has no value to check: being stored at all is what sets it, so the answer is always "".
// collect_values passes an empty string in place of the value.
template <bool Options::*Field>
std::string set_flag(const std::string&, Options& options) {
    options.*Field = true;
    return "";
}

// Low and High make both the test and the message, so the two cannot disagree. For --retries, 0 to
// 10: "12" converts but exceeds High, "3x" leaves end on the x, and both get "un nombre entier de
// 0 à 10".
template <int Options::*Field, int Low, int High>
std::string count(const std::string& value, Options& options) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || number < Low || number > High)
        return "un nombre entier de " + std::to_string(Low) + " à " + std::to_string(High);
    options.*Field = static_cast<int>(number);
    return "";
}

// In the order of the help. One row per option: its name, its help, whether it
// is required, and how its value is checked and stored.
constexpr std::array kOptions = {
    OptionDef{"watch_folder", "Le dossier à surveiller. ex: /home/moi/a_traduire/.", true,
              folder<&Options::watch_folder>},
    OptionDef{"output_folder", "Le dossier de destination. ex: /home/moi/traductions/.", true,
              folder<&Options::output_folder>},
    OptionDef{"libretrad_api_url", "URL api de LibreTrad. ex: http://192.168.1.10:5000/translate", true,
              server_address},
    OptionDef{"source_lang", "Langue origine. ex: en.", true, source_language},
    OptionDef{"target_lang",
              "Langue de sortie. ex: fr. Plusieurs langues séparées par des virgules (fr,de,es) donnent un fichier "
              "par langue.",
              true, target_languages},
    OptionDef{"request_timeout", "Durée maximale d'un échange avec le serveur, en secondes ({default} par défaut).",
              false, seconds<&Options::request_timeout_seconds>, false, shown_seconds},
    OptionDef{"retries", "Nouvelles tentatives après un échec passager du serveur, de 0 à 10 ({default} par défaut).",
              false, count<&Options::retries, 0, 10>, false, shown_number<&Options::retries>},
    OptionDef{"parallel_requests",
              "Requêtes envoyées en même temps pour un même fichier, de 1 à 16 ({default} par défaut).", false,
              count<&Options::parallel_requests, 1, 16>, false, shown_number<&Options::parallel_requests>},
    OptionDef{"batch_size",
              "Textes d'un même fichier envoyés ensemble, en une liste, dans une requête, de 1 à 128 ({default} par "
              "défaut) : un serveur traduit une liste d'un coup, bien plus vite que ses textes un à un.",
              false, count<&Options::batch_size, 1, 128>, false, shown_number<&Options::batch_size>},
    OptionDef{"sentences",
              "Envoie ensemble, en une requête, les sous-titres consécutifs d'une même phrase (3 au plus, 2 s d'écart "
              "au plus), puis répartit la traduction entre eux.",
              false, set_flag<&Options::sentences>, true},
    OptionDef{"max_line_length",
              "Largeur maximale des lignes traduites, de 10 à 1000, en caractères tels qu'ils s'affichent (une "
              "lettre et ses accents comptent 1, un caractère large, chinois ou japonais, 2) : une ligne plus large "
              "est coupée en lignes équilibrées là où les règles Unicode de la langue le permettent (aucune coupure "
              "par défaut).",
              false, count<&Options::max_line_length, 10, 1000>},
    OptionDef{"keep_formatting",
              "Garde la mise en forme : les balises <i>, <b>, <u> et <font> qui entourent un sous-titre ou une ligne "
              "et un bloc {\\...} en tête ne sont pas envoyés et reviennent autour de la traduction ; chaque réplique "
              "commençant par un tiret est traduite à part et garde sa ligne.",
              false, set_flag<&Options::keep_formatting>, true},
    OptionDef{"input_encoding",
              "Pour les fichiers qui ne sont pas en UTF-8 (Windows-1252, Latin-1, GBK, UTF-16...) : auto reconnaît "
              "l'encodage de chaque fichier (marque d'ordre des octets, sinon UTF-8, sinon deviné d'après le "
              "contenu) ; un nom connu d'iconv l'impose. UTF-8 seul par défaut. ex: auto, ou WINDOWS-1252.",
              false, input_encoding},
    OptionDef{"lenient",
              "Pour les fichiers aux lignes de temps inhabituelles : lit aussi 00:01:02.34, 0:01:02,340, 01:02,340, "
              "00:01:02, les positions X1:... après les temps et les sous-titres sans numéro.",
              false, set_flag<&Options::lenient>, true},
    OptionDef{"name_pattern",
              "Nom des fichiers traduits, où {name} est le nom du fichier d'origine sans son extension, {ext} cette "
              "extension et {lang} la langue de sortie ({default} par défaut) ; {title} est ce nom sans ses marques "
              "finales de langue "
              "d'origine (en, eng, english...) ni d'indicateurs (forced, sdh, hi, cc, default), et {flags} ces "
              "indicateurs, chacun avec son point ({title}.{lang}{flags}.{ext} pour Plex, Jellyfin ou Kodi).",
              false, name_pattern, false, shown_pattern},
    OptionDef{"existing",
              "Traduit aussi, au démarrage, les fichiers de sous-titres déjà présents dans le dossier surveillé, du "
              "plus ancien au plus récent.",
              false, set_flag<&Options::existing>, true},
    OptionDef{"settle",
              "Ne prend un fichier qu'une fois laissé tel quel pendant ce nombre de secondes, même refermé entre-temps "
              "(pour les programmes qui écrivent un fichier en plusieurs fois, comme des ajouts avec >>). Par "
              "défaut, un fichier est pris dès que son écriture est terminée.",
              false, seconds<&Options::settle_seconds>},
    OptionDef{"memory",
              "Mémoire de traduction : un fichier SQLite, créé s'il manque, qui garde chaque traduction reçue pour "
              "ne plus la demander au serveur (même texte, mêmes langues, même serveur) ; une entrée inutilisée "
              "pendant 90 jours est effacée. ex: ~/.local/state/srt-inbox/memory.sqlite. Aucune par défaut.",
              false, file<&Options::memory>},
    OptionDef{"api_key_file",
              "Fichier dont la première ligne est la clé d'API du serveur, pour un serveur qui en demande une "
              "(sinon la variable d'environnement LIBRETRAD_API_KEY, si elle est définie). La clé ne se donne "
              "jamais sur la ligne de commande, que tout utilisateur de la machine peut lire.",
              false, file<&Options::api_key_file>},
    OptionDef{"formats",
              "Formats de sous-titres pris dans le dossier surveillé, séparés par des virgules : srt (SubRip), vtt "
              "(WebVTT) et ass (ASS et SSA, extensions .ass et .ssa) ; {default} par défaut. Chaque traduction est "
              "écrite dans le format de son fichier, avec la même extension. ex: srt,vtt,ass.",
              false, formats, false, shown_formats},
    OptionDef{"styles",
              "Pour les fichiers ASS et SSA : seules les lignes Dialogue de ces styles, séparés par des virgules, "
              "sont traduites ; les autres (panneaux, romaji, karaoké) sont écrites telles quelles. Tous les styles "
              "par défaut. ex: Default,Italique.",
              false, styles},
    // The media library: the command for files, and the watch folder whose outputs sit beside their inputs.
    OptionDef{"in_place",
              "Écrit chaque traduction à côté de son fichier, dans le dossier surveillé, et garde les originaux "
              "(sans --output_folder) : pour une médiathèque (Jellyfin, Plex, Kodi). Ne prend jamais un fichier "
              "écrit par srt-inbox ni un nom de traduction (Film.fr.srt), laisse de côté les fichiers d'une autre "
              "langue que --source_lang, et ne traduit pas à nouveau un fichier dont les traductions sont plus "
              "récentes que lui.",
              false, set_flag<&Options::in_place>, true},
    OptionDef{"recursive",
              "Surveille aussi chaque dossier sous le dossier surveillé, y compris ceux créés, déplacés ou renommés "
              "ensuite (les liens symboliques vers des dossiers ne sont pas suivis) ; chaque traduction va dans le "
              "dossier de même chemin sous le dossier de destination (Saison 1/E01.srt donne "
              "DESTINATION/Saison 1/E01-fr.srt).",
              false, set_flag<&Options::recursive>, true},
    OptionDef{"rescan",
              "Parcourt aussi tout le dossier surveillé à cet intervalle, en secondes, pour les fichiers dont le "
              "système ne signale pas l'arrivée (partage NFS ou SMB écrit depuis une autre machine, dossiers au-delà "
              "de la limite fs.inotify.max_user_watches) ; un fichier ainsi trouvé est pris une fois resté inchangé "
              "d'un parcours au suivant, et jamais deux fois ; un fichier dont la traduction a échoué par la faute du "
              "serveur "
              "(pas de réponse, erreur HTTP) est repris à chaque parcours. Au moins 1 seconde. ex: 300. Aucun parcours "
              "par défaut.",
              false, seconds<&Options::rescan_seconds, 1>},
};

using Values = std::array<std::optional<std::string>, kOptions.size()>;

// Must differ from each row index, as both come back from getopt_long as codes. In ASCII 'h' is
// 104, ':' is 58 and '?' is 63, so the table must not grow beyond 58 rows.
constexpr int kHelp = 'h';

constexpr const char* kDescription =
    "Surveille un dossier pour trouver de nouveaux .srt et demande la traduction à une instance LibreTrad.\n\n"
    "srt-inbox [options] FICHIER... traduit les fichiers donnés puis s'arrête, sans surveiller de dossier "
    "(--watch_folder et --output_folder ne sont alors pas requis) : chaque traduction est écrite à côté de son "
    "fichier, ou dans --output_folder s'il est donné, et l'original est gardé. Statut de sortie : 0 quand chaque "
    "fichier a toutes ses traductions, 1 quand l'un d'eux a échoué, 2 pour une ligne de commande fausse.";

std::string placeholder(const char* name) { return utf8::ascii::uppered(name); }

std::string dashed(std::size_t index) { return std::string("--") + kOptions[index].name; }

// "--name NAME", or "--name" for an option without a value.
std::string option_and_value(const OptionDef& def) {
    std::string text = std::string("--") + def.name;
    if (!def.flag) text.append(" ").append(placeholder(def.name));
    return text;
}

// "--target_lang", "--tar" or "-h": something getopt would take as one of our options.
bool names_an_option(std::string_view arg) {
    if (arg == "-h") return true;
    if (!arg.starts_with("--") || arg.size() == 2) return false;
    // From "--tar=fr", find gives 5, and 5 - 2 = 3 characters are kept: "tar".
    const std::string_view name = arg.substr(2, arg.find('=') - 2);  // npos - 2 still means "to the end"
    if (std::string_view("help").starts_with(name)) return true;
    // getopt_long accepts a shortened name, so a prefix counts. An ambiguous one counts too: "--s"
    // could begin source_lang, sentences, settle or styles.
    for (const auto& def : kOptions)
        if (std::string_view(def.name).starts_with(name)) return true;
    return false;
}

// Builds the table for getopt_long: a null third field makes it return the fourth, here the row
// index. The names point into kOptions, which lasts as long as the program, so the vector can be
// returned.
std::vector<option> long_options() {
    std::vector<option> options;
    options.push_back({"help", no_argument, nullptr, kHelp});
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        options.push_back(
            {kOptions[i].name, kOptions[i].flag ? no_argument : required_argument, nullptr, static_cast<int>(i)});
    // getopt_long stops at this all-zero row; without it, the search would run past the end.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The edit distance between two names, "-" and "_" alike, case ignored: a
// letter added, dropped, replaced, or two letters swapped count one each.
std::size_t distance(std::string_view a, std::string_view b) {
    const auto same = [](char x, char y) {
        const auto fold = [](char c) { return c == '-' ? '_' : utf8::ascii::lower(c); };
        return fold(x) == fold(y);
    };
    // d[i][j] is the distance between the first i letters of a and the first j of b; row 0 and
    // column 0 are the cost of adding or dropping all of them.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] =
                std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            // Two neighbouring letters swapped: "lnag" against "lang" costs 1 through this case,
            // where replacing both would cost 2. It looks two back, hence i and j above 1.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The option nearest to a name that is none ("target_lnag", "watch-folder"), if one is near enough.
std::optional<std::string> nearest_option(std::string_view name) {
    std::optional<std::string> best;
    // One more than the largest distance accepted, as the test below is strict. "target_lnag" has
    // 11 letters: 11 / 4 = 2, so the bound is 3, and its distance of 1 to target_lang is near
    // enough. From 12 letters on, a name may stray by a quarter of its length.
    std::size_t best_distance = std::max<std::size_t>(2, name.size() / 4) + 1;
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        const std::size_t d = distance(name, kOptions[i].name);
        if (d < best_distance) {
            best_distance = d;
            best = dashed(i);
        }
    }
    if (distance(name, "help") < best_distance) best = "--help";
    return best;
}

// What getopt refused: a long option unknown or ambiguous, or a short one
// unknown, such as the first letter of "-target_lang" typed with one dash.
std::string unknown_option(const std::vector<char*>& argv, int argc, int letter) {
    // For a long option, getopt has already moved optind past the word, so the word is one back.
    std::string_view word = argv[static_cast<std::size_t>(optind - 1)];
    // Within a group of letters ("-target_lang"), getopt stays on the word until its last letter.
    if (letter != 0 && optind < argc && argv[static_cast<std::size_t>(optind)][0] == '-' &&
        argv[static_cast<std::size_t>(optind)][1] == letter)
        word = argv[static_cast<std::size_t>(optind)];
    std::string error = "option inconnue ou ambiguë : " + std::string(word);
    std::string_view name = word.substr(word.starts_with("--") ? 2 : 1);
    name = name.substr(0, name.find('='));
    // One dash before several letters: "-target_lang" stops getopt at its t, the whole word is
    // compared, and the answer points to --target_lang. A lone letter such as "-x" gets no
    // suggestion.
    if (letter != 0 && name.size() > 1) {
        const auto near = nearest_option(name);
        return error + " ; les options longues s'écrivent avec deux tirets" + (near ? " : " + *near : std::string());
    }
    if (const auto near = nearest_option(name); near && letter == 0) error += " ; vouliez-vous dire " + *near + " ?";
    return error;
}

struct Collected {
    bool help = false;
    std::string error;
    // Indexed by row of kOptions. No value means the option was not given; an empty string means
    // it was, as a flag or with an empty value.
    Values values;
    std::vector<std::string> files;  // the arguments that are no option
};

// Reads the arguments with getopt: the value of each option, up to help or the first error.
Collected collect_values(const std::vector<std::string>& args) {
    // getopt_long wants char pointers it may reorder, so it works on a copy of the arguments. It
    // starts at element 1, so args must begin with the program's name. The pointers hold as long
    // as storage is not changed.
    std::vector<std::string> storage(args);
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (auto& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());
    const std::vector<option> longopts = long_options();

    Collected collected;
    optind = 0;  // full re-initialisation of getopt's state
    opterr = 0;  // our own messages, in French
    // The leading ':' makes a missing value come back as ':' rather than '?', with the option's
    // code in optopt.
    for (int code; (code = getopt_long(argc, argv.data(), ":h", longopts.data(), nullptr)) != -1;) {
        // A row index only in the last two branches; for help, ':' and '?' it means nothing and
        // must not be used.
        const auto index = static_cast<std::size_t>(code);
        // Whichever comes first wins: "-h --bad" shows the help, "--bad -h" gives the error.
        if (code == kHelp) {
            collected.help = true;
        } else if (code == ':') {
            collected.error = "l'option " + dashed(static_cast<std::size_t>(optopt)) + " demande une valeur";
        } else if (code == '?' && optopt > 0 && static_cast<std::size_t>(optopt) < kOptions.size() &&
                   kOptions[static_cast<std::size_t>(optopt)].flag) {
            // getopt names the option when it takes no value and was given one.
            collected.error = "l'option " + dashed(static_cast<std::size_t>(optopt)) + " ne prend pas de valeur";
        } else if (code == '?') {
            // optopt is 0 for a long name unknown or ambiguous, and the letter itself for a short
            // one; unknown_option tells them apart by it.
            collected.error = unknown_option(argv, argc, optopt);
        } else if (optarg && optarg == argv[static_cast<std::size_t>(optind - 1)] && names_an_option(optarg)) {
            // A value given as the next argument that is itself an option means the value was left out.
            collected.error = "l'option " + dashed(index) + " demande une valeur";
        } else {
            // An option given twice keeps its last value; a flag has no optarg and stores "". A
            // value that looks like an option can still be given as "--memory=--lenient": optarg
            // then points inside the word, so the pointer test above does not hold.
            collected.values[index] = optarg ? optarg : "";
        }
        if (collected.help || !collected.error.empty()) return collected;
    }
    // By default getopt moves the other arguments behind the options, so those from optind on are
    // the files: "a.srt --retries 2 b.srt" leaves a.srt and b.srt, in that order.
    for (int i = optind; i < argc; ++i) collected.files.emplace_back(argv[static_cast<std::size_t>(i)]);
    return collected;
}

// Gives kOptions.size() for an unknown name, which is past the end of Values. Callers index with
// the result at once, so a row renamed in the table must be renamed in those calls too.
std::size_t index_of(std::string_view name) {
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (kOptions[i].name == name) return i;
    return kOptions.size();
}

// Whether the option is required for this command: the folders only for watching,
// and the output folder only without --in_place.
bool required_here(std::size_t i, const Collected& collected) {
    if (!kOptions[i].required) return false;
    // Watching is what happens when no file is given, and it needs a folder even with --in_place.
    if (i == index_of("watch_folder")) return collected.files.empty();
    if (i == index_of("output_folder")) return collected.files.empty() && !collected.values[index_of("in_place")];
    return true;
}

// Names all the missing options at once rather than the first. Only presence counts:
// "--source_lang=" passes here and is refused by store_values.
std::string missing_options(const Collected& collected) {
    std::string missing;
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (required_here(i, collected) && !collected.values[i]) missing += (missing.empty() ? "" : ", ") + dashed(i);
    return missing.empty() ? "" : "les options suivantes sont requises : " + missing;
}

// The files to translate at once, and the folder options that go, or not, with them.
std::string check_files_and_folders(const Collected& collected, Options& options) {
    for (const std::string& file : collected.files)
        if (file.empty()) return "un fichier à traduire est une valeur vide";
    options.files = collected.files;
    if (!collected.files.empty() && collected.values[index_of("watch_folder")])
        return "les fichiers donnés (" + platform::excerpt(collected.files.front()) +
               "...) sont traduits sans surveiller de dossier : --watch_folder ne va pas avec eux";
    if (collected.values[index_of("in_place")] && collected.values[index_of("output_folder")])
        return "--in_place écrit chaque traduction à côté de son fichier : --output_folder ne va pas avec elle";
    return "";
}

// Checks and stores every value given; the error names the first option whose value does not fit.
std::string store_values(const Values& values, Options& options) {
    // Goes in table order, not in the order typed, and leaves the default of an option not given.
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        if (!values[i]) continue;
        // store answers with what it expects, worded to fit the sentence below: "--retries attend
        // un nombre entier de 0 à 10, pas « 12 »". Values stored before the first refusal stay
        // stored.
        const std::string expected = kOptions[i].store(*values[i], options);
        if (!expected.empty())
            return dashed(i) + " attend " + expected + ", pas « " + platform::excerpt(*values[i]) + " »";
    }
    return "";
}

}  // namespace

// Required options stand bare, the others in brackets: "--source_lang SOURCE_LANG", "[--retries
// RETRIES]". It goes by the table's required field, not by required_here.
std::string usage_line() {
    std::string line = "Usage : srt-inbox [-h]";
    for (const auto& def : kOptions) {
        const std::string option = option_and_value(def);
        line += def.required ? " " + option : " [" + option + "]";
    }
    return line + " [FICHIER...]";
}

std::string help_text() {
    std::string text = usage_line() + "\n\n" + kDescription + "\n\noptions :\n";
    text += "  -h, --help            affiche ce message d'aide et quitte\n";
    // The defaults shown are those of a fresh Options, the same that parse_command_line starts
    // from.
    const Options defaults;
    for (const auto& def : kOptions) {
        const std::string shown = def.show_default != nullptr ? def.show_default(defaults) : "";
        text += "  " + option_and_value(def) + "\n";
        text += "                        " + platform::fill_in(def.help, {{"{default}", shown}}) + "\n";
    }
    return text;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
    Collected collected = collect_values(args);
    CommandLine result;
    if (collected.help) {
        result.action = CommandLine::Action::help;
        return result;
    }
    result.error = std::move(collected.error);
    // Each step runs only while the error is still empty, and the order counts: conflicts between
    // files and folders come before missing options, and the pattern and style rules come last,
    // since they read the formats that store_values sets.
    if (result.error.empty()) result.error = check_files_and_folders(collected, result.options);
    if (result.error.empty()) result.error = missing_options(collected);
    if (result.error.empty()) result.error = store_values(collected.values, result.options);
    if (result.error.empty()) result.error = pattern_fits_formats(result.options);
    if (result.error.empty()) result.error = styles_fit_formats(result.options);
    // With an error, the options may be only partly filled, so the action must be looked at first.
    result.action = result.error.empty() ? CommandLine::Action::run : CommandLine::Action::error;
    return result;
}

}  // namespace app
