#include "app/command_line.hpp"

#include <getopt.h>

#include <array>
#include <cctype>
#include <string_view>

namespace app {

namespace {

struct OptionSpec {
    const char* name;
    std::string Options::*field;
    const char* help;
};

constexpr int kHelp = 'h';

const std::array<OptionSpec, 5> kOptions = {{
    {"watch_folder", &Options::watch_folder, "Le dossier à surveiller. ex: /home/kestrum/watchfolder/."},
    {"output_folder", &Options::output_folder, "Le dossier de destination. ex: /home/kestrum/destfolder/."},
    {"libretrad_api_url", &Options::libretrad_api_url,
     "URL api de LibreTrad. ex: http://192.168.1.10:5000/translate"},
    {"source_lang", &Options::source_lang, "Langue origine. ex: en."},
    {"target_lang", &Options::target_lang, "Langue de sortie. ex: fr."},
}};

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

std::string dashed(int index) { return std::string("--") + kOptions[static_cast<std::size_t>(index)].name; }

}  // namespace

std::string usage_line() {
    std::string line = "Usage : srt-inbox [-h]";
    for (const auto& spec : kOptions) line += std::string(" --") + spec.name + " " + placeholder(spec.name);
    return line;
}

std::string help_text() {
    std::string text = usage_line() + "\n\n" + kDescription + "\n\noptions :\n";
    text += "  -h, --help            affiche ce message d'aide et quitte\n";
    for (const auto& spec : kOptions) {
        text += std::string("  --") + spec.name + " " + placeholder(spec.name) + "\n";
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
        longopts.push_back({kOptions[i].name, required_argument, nullptr, static_cast<int>(i)});
    longopts.push_back({nullptr, 0, nullptr, 0});

    CommandLine result;
    std::array<bool, kOptions.size()> seen{};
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
            result.error = std::string("option inconnue ou ambiguë : ") + argv[static_cast<std::size_t>(optind - 1)];
            return result;
        }
        // A value given as the next argument that is itself an option means the value was left out.
        if (optarg == argv[static_cast<std::size_t>(optind - 1)] && names_an_option(optarg)) {
            result.error = "l'option " + dashed(code) + " demande une valeur";
            return result;
        }
        result.options.*(kOptions[static_cast<std::size_t>(code)].field) = optarg;
        seen[static_cast<std::size_t>(code)] = true;
    }
    if (optind < argc) {
        result.error = std::string("argument inattendu : ") + argv[static_cast<std::size_t>(optind)];
        return result;
    }
    std::string missing;
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (!seen[i]) missing += (missing.empty() ? "" : ", ") + dashed(static_cast<int>(i));
    if (!missing.empty()) {
        result.error = "les options suivantes sont requises : " + missing;
        return result;
    }
    result.action = CommandLine::Action::run;
    return result;
}

}  // namespace app
