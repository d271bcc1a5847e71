#include "app/command_line.hpp"

#include <getopt.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/text_encoding.hpp"

namespace app {

namespace {

struct OptionSpec {
    const char* name;
    const char* help;
    bool required;
    bool takes_value = true;  // false for a switch such as --lenient
};

constexpr int kHelp = 'h';

// In the order of the help. The first five are required and kept as typed.
constexpr std::array<OptionSpec, 10> kOptions = {{
    {"watch_folder", "Le dossier à surveiller. ex: /home/kestrum/watchfolder/.", true},
    {"output_folder", "Le dossier de destination. ex: /home/kestrum/destfolder/.", true},
    {"libretrad_api_url", "URL api de LibreTrad. ex: http://192.168.1.10:5000/translate", true},
    {"source_lang", "Langue origine. ex: en.", true},
    {"target_lang", "Langue de sortie. ex: fr.", true},
    {"request_timeout", "Durée maximale d'un échange avec le serveur, en secondes (60 par défaut).", false},
    {"retries", "Nouvelles tentatives après un échec passager du serveur, de 0 à 10 (0 par défaut).", false},
    {"parallel_requests", "Requêtes envoyées en même temps pour un même fichier, de 1 à 16 (1 par défaut).", false},
    {"input_encoding",
     "Pour les fichiers qui ne sont pas en UTF-8 (Windows-1252, Latin-1, GBK, UTF-16...) : auto reconnaît "
     "l'encodage de chaque fichier (marque d'ordre des octets, sinon UTF-8, sinon deviné d'après le contenu) ; "
     "un nom connu d'iconv l'impose. UTF-8 seul par défaut. ex: auto, ou WINDOWS-1252.",
     false},
    {"lenient",
     "Pour les fichiers aux lignes de temps inhabituelles : lit aussi 00:01:02.34, 0:01:02,340, 01:02,340, "
     "00:01:02, les positions X1:... après les temps et les sous-titres sans numéro. ex: --lenient.",
     false, false},
}};
enum OptionIndex { kWatch, kOutput, kUrl, kSource, kTarget, kTimeout, kRetries, kParallel, kEncoding, kLenient };

constexpr const char* kDescription =
    "Surveilles un dossier pour trouver de nouveaux .srt et demande la traduction à une instance LibreTrad.";

std::string placeholder(const char* name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// "--target_lang", "--tar" or "-h": something getopt would take as one of our options.
bool names_an_option(std::string_view arg) {
    if (arg == "-h") return true;
    if (!arg.starts_with("--") || arg.size() == 2) return false;
    const std::string_view name = arg.substr(2, arg.find('=') - 2);  // npos - 2 still means "to the end"
    if (std::string_view("help").starts_with(name)) return true;
    for (const auto& spec : kOptions)
        if (std::string_view(spec.name).starts_with(name)) return true;
    return false;
}

// "--lenient=yes" or "--len=": a value given to an option that takes none.
bool switch_given_a_value(std::string_view arg) {
    const std::size_t equals = arg.find('=');
    if (!arg.starts_with("--") || equals == std::string_view::npos || equals == 2) return false;
    const std::string_view name = arg.substr(2, equals - 2);
    std::size_t found = kOptions.size();
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        const std::string_view candidate = kOptions[i].name;
        if (candidate == name) return !kOptions[i].takes_value;
        if (!candidate.starts_with(name)) continue;
        if (found != kOptions.size()) return false;  // ambiguous
        found = i;
    }
    return found != kOptions.size() && !kOptions[found].takes_value;
}

bool parse_seconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0 || value > 86400 * 365)
        return false;
    seconds = value;
    return true;
}

bool parse_count(const std::string& text, int low, int high, int& count) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) return false;
    count = static_cast<int>(value);
    return true;
}

std::string dashed(int index) { return std::string("--") + kOptions[static_cast<std::size_t>(index)].name; }

}  // namespace

std::string usage_line() {
    std::string line = "Usage : srt-inbox [-h]";
    for (const auto& spec : kOptions) {
        const std::string option =
            std::string("--") + spec.name + (spec.takes_value ? " " + placeholder(spec.name) : "");
        line += spec.required ? " " + option : " [" + option + "]";
    }
    return line;
}

std::string help_text() {
    std::string text = usage_line() + "\n\n" + kDescription + "\n\noptions :\n";
    text += "  -h, --help            affiche ce message d'aide et quitte\n";
    for (const auto& spec : kOptions) {
        text += std::string("  --") + spec.name + (spec.takes_value ? " " + placeholder(spec.name) : "") + "\n";
        text += std::string("                        ") + spec.help + "\n";
    }
    return text;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
    std::vector<std::string> storage(args);
    std::vector<char*> argv;
    for (auto& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    std::vector<option> longopts;
    longopts.push_back({"help", no_argument, nullptr, kHelp});
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        longopts.push_back({kOptions[i].name, kOptions[i].takes_value ? required_argument : no_argument, nullptr,
                            static_cast<int>(i)});
    longopts.push_back({nullptr, 0, nullptr, 0});

    CommandLine result;
    std::array<std::optional<std::string>, kOptions.size()> values;
    optind = 0;  // full re-initialisation of getopt's state
    opterr = 0;  // our own messages, in French
    for (;;) {
        const int code = getopt_long(argc, argv.data(), ":h", longopts.data(), nullptr);
        if (code == -1) break;
        if (code == kHelp) {
            result.action = CommandLine::Action::help;
            return result;
        }
        if (code == ':') {
            result.error = "l'option " + dashed(optopt) + " demande une valeur";
            return result;
        }
        if (code == '?') {
            const std::string arg = argv[static_cast<std::size_t>(optind - 1)];
            result.error = switch_given_a_value(arg)
                               ? "l'option " + arg.substr(0, arg.find('=')) + " ne prend pas de valeur"
                               : "option inconnue ou ambiguë : " + arg;
            return result;
        }
        // A value given as the next argument that is itself an option means the value was left out.
        if (optarg != nullptr && optarg == argv[static_cast<std::size_t>(optind - 1)] && names_an_option(optarg)) {
            result.error = "l'option " + dashed(code) + " demande une valeur";
            return result;
        }
        values[static_cast<std::size_t>(code)] = optarg != nullptr ? optarg : "";
    }
    if (optind < argc) {
        result.error = std::string("argument inattendu : ") + argv[static_cast<std::size_t>(optind)];
        return result;
    }
    std::string missing;
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (kOptions[i].required && !values[i]) missing += (missing.empty() ? "" : ", ") + dashed(static_cast<int>(i));
    if (!missing.empty()) {
        result.error = "les options suivantes sont requises : " + missing;
        return result;
    }
    Options& o = result.options;
    o.watch_folder = *values[kWatch];
    o.output_folder = *values[kOutput];
    o.libretrad_api_url = *values[kUrl];
    o.source_lang = *values[kSource];
    o.target_lang = *values[kTarget];
    if (values[kTimeout] && !parse_seconds(*values[kTimeout], o.request_timeout_seconds)) {
        result.error = "--request_timeout attend un nombre de secondes positif, pas « " + *values[kTimeout] + " »";
        return result;
    }
    if (values[kRetries] && !parse_count(*values[kRetries], 0, 10, o.retries)) {
        result.error = "--retries attend un nombre entier de 0 à 10, pas « " + *values[kRetries] + " »";
        return result;
    }
    if (values[kParallel] && !parse_count(*values[kParallel], 1, 16, o.parallel_requests)) {
        result.error = "--parallel_requests attend un nombre entier de 1 à 16, pas « " + *values[kParallel] + " »";
        return result;
    }
    if (values[kEncoding] && *values[kEncoding] != "auto" && !platform::can_convert_to_utf8(*values[kEncoding])) {
        result.error =
            "--input_encoding attend auto ou un encodage connu d'iconv (WINDOWS-1252, LATIN1, GBK... ; "
            "la liste : iconv -l), pas « " +
            *values[kEncoding] + " »";
        return result;
    }
    o.input_encoding = values[kEncoding].value_or("");
    o.lenient = values[kLenient].has_value();
    result.action = CommandLine::Action::run;
    return result;
}

}  // namespace app
