/*
 * Builds the name of an output from a subtitle file's path, and recognises names that the same
 * pattern could have given. output_file_name fills in the fields, while is_output_name works
 * backwards with one regular expression per target, made by output_names. Both must know the same
 * fields, or names written by one would escape the other. The expressions are cached per thread,
 * so they need no lock.
 */
#include "naming/name_pattern.hpp"

#include <algorithm>
#include <regex>
#include <utility>

#include "naming/release_name.hpp"
#include "platform/message_text.hpp"
#include "platform/paths.hpp"

namespace naming {

namespace {

std::string escaped_for_regex(std::string_view text) {
    std::string escaped;
    // Unescaped, a "." in the pattern or the language would match any character.
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The pattern as a regular expression, the target language written in it.
std::regex output_names(const std::string& pattern, const std::string& target) {
    // The flags may be absent or repeated: ".forced.sdh" and nothing at all both match. An
    // extension holds no dot, so it is the last part when the pattern ends with ".{ext}".
    static const std::vector<std::pair<std::string_view, std::string>> kFields = {
        {"{name}", ".+"},
        {"{title}", ".+"},
        {"{ext}", "[^.]+"},
        {"{flags}", R"((?:\.(?:forced|sdh|hi|cc|default))*)"},
    };
    // "{name}.{lang}.{ext}" with target "fr" becomes ".+\.fr\.[^.]+".
    std::string expression;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern.compare(i, 6, "{lang}") == 0) {
            expression += escaped_for_regex(target);
            i += 6;
            continue;
        }
        bool field = false;
        for (const auto& [name, matches] : kFields)
            if (pattern.compare(i, name.size(), name) == 0) {
                expression += matches;
                i += name.size();
                field = true;
                break;
            }
        // What is no known field is taken literally, one character at a time, so a mistyped field
        // matches only itself.
        if (!field) expression += escaped_for_regex(pattern.substr(i++, 1));
    }
    return std::regex(expression, std::regex::ECMAScript | std::regex::icase);
}

}  // namespace

std::string output_file_name(const std::string& file_path, const std::string& target_lang, const NamePattern& pattern) {
    std::string name = platform::file_name(file_path);
    const std::size_t dot = name.rfind('.');
    // A subtitle file's extension even when nothing comes before it (".srt").
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    // "film.en.srt" is cut to "film.en". For ".srt" no character other than a dot comes before the
    // last dot, so the name stays whole rather than becoming empty.
    if (dot != std::string::npos && name.find_first_not_of('.') < dot) name.resize(dot);
    const ReleaseName release = split_release_name(name, pattern.source_lang);
    return platform::fill_in(pattern.text, {{"{name}", name},
                                            {"{ext}", extension},
                                            {"{lang}", target_lang},
                                            {"{title}", release.title},
                                            {"{flags}", release.flags}});
}

bool is_output_name(std::string_view name, const std::vector<std::string>& targets, const NamePattern& pattern) {
    // Made once per thread for a pattern and its targets: a library's start asks for every file.
    thread_local std::string made_for;
    thread_local std::vector<std::regex> names;
    // The key joins the pattern and the targets in order, such as "{name}.{lang}.{ext}/fr/de".
    // Only the latest key is remembered: alternating between two patterns compiles the expressions
    // again at each change.
    std::string key = pattern.text;
    for (const std::string& target : targets) key.append("/").append(target);
    if (key != made_for) {
        names.clear();
        for (const std::string& target : targets) names.push_back(output_names(pattern.text, target));
        made_for = std::move(key);
    }
    const std::string whole(name);
    // regex_match must cover the whole name, not a part of it. Without targets there is no
    // expression, and the answer is false.
    return std::any_of(names.begin(), names.end(),
                       [&](const std::regex& names_of_one) { return std::regex_match(whole, names_of_one); });
}

}  // namespace naming
