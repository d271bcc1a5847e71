#include "app/command_line.hpp"

#include <getopt.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace app {

namespace {

struct OptionSpec {
    const char* name;
    const char* help;
    bool required;
    bool flag = false;  // takes no value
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
    {"sentences",
     "Envoie ensemble, en une requête, les sous-titres consécutifs d'une même phrase (3 au plus, 2 s d'écart au "
     "plus), puis répartit la traduction entre eux.",
     false, true},
    {"max_line_length",
     "Longueur maximale des lignes traduites, en caractères, de 10 à 1000 : une ligne plus longue est coupée aux "
     "espaces en lignes équilibrées (aucune coupure par défaut).",
     false},
}};
enum OptionIndex { kWatch, kOutput, kUrl, kSource, kTarget, kTimeout, kRetries, kParallel, kSentences, kLineLength };

constexpr const char* kDescription =
    "Surveilles un dossier pour trouver de nouveaux .srt et demande la traduction à une instance LibreTrad.";

std::string placeholder(const char* name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// "--name NAME", or "--name" for an option without a value.
std::string option_and_value(const char* name, bool flag) {
    std::string text = std::string("--") + name;
    if (!flag) text.append(" ").append(placeholder(name));
    return text;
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

// What getopt refused: `code` names the option when it takes no value and was given one.
std::string refused_option(int code, const char* arg) {
    if (code > 0 && static_cast<std::size_t>(code) < kOptions.size() &&
        kOptions[static_cast<std::size_t>(code)].flag && std::string_view(arg).starts_with("--"))
        return "l'option " + dashed(code) + " ne prend pas de valeur";
    return std::string("option inconnue ou ambiguë : ") + arg;
}

}  // namespace

std::string usage_line() {
    std::string line = "Usage : srt-inbox [-h]";
    for (const auto& spec : kOptions) {
        const std::string option = option_and_value(spec.name, spec.flag);
        line += spec.required ? " " + option : " [" + option + "]";
    }
    return line;
}

std::string help_text() {
    std::string text = usage_line() + "\n\n" + kDescription + "\n\noptions :\n";
    text += "  -h, --help            affiche ce message d'aide et quitte\n";
    for (const auto& spec : kOptions) {
        text += "  " + option_and_value(spec.name, spec.flag) + "\n";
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
        longopts.push_back(
            {kOptions[i].name, kOptions[i].flag ? no_argument : required_argument, nullptr, static_cast<int>(i)});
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
            result.error = refused_option(optopt, argv[static_cast<std::size_t>(optind - 1)]);
            return result;
        }
        // A value given as the next argument that is itself an option means the value was left out.
        if (optarg && optarg == argv[static_cast<std::size_t>(optind - 1)] && names_an_option(optarg)) {
            result.error = "l'option " + dashed(code) + " demande une valeur";
            return result;
        }
        values[static_cast<std::size_t>(code)] = optarg ? optarg : "";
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
    o.sentences = values[kSentences].has_value();
    if (values[kLineLength] && !parse_count(*values[kLineLength], 10, 1000, o.max_line_length)) {
        result.error = "--max_line_length attend un nombre entier de 10 à 1000, pas « " + *values[kLineLength] + " »";
        return result;
    }
    result.action = CommandLine::Action::run;
    return result;
}

}  // namespace app
