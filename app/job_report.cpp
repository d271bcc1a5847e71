/*
 * Words the French lines about a finished or failed job from values passed in; nothing is printed
 * here, the caller gets strings. The notice for untaken text embeds the sentence that lists the
 * outputs, so both name files alike.
 */
#include "app/job_report.hpp"

#include <new>
#include <string_view>

#include "platform/console.hpp"

namespace app {

std::string outputs_written(const std::vector<std::string>& outputs) {
    std::string list;
    // Three outputs read "a, b et c": the last takes " et ", those between take ", ".
    for (std::size_t i = 0; i < outputs.size(); ++i)
        list += (i == 0 ? "" : i + 1 == outputs.size() ? " et " : ", ") + platform::display_path(outputs[i]);
    return list + (outputs.size() == 1 ? " est écrit" : " sont écrits");
}

std::string encoding_notice(const std::string& shown, const encoding::EncodingRead& encoding) {
    if (encoding.encoding.empty()) return "";
    return "Encodage de " + shown + " : " + encoding.encoding + ", " + encoding.reason +
           (encoding.converted ? " ; texte converti en UTF-8" : "");
}

std::string untaken_notice(const std::string& shown, const std::vector<std::string>& outputs,
                           const encoding::ReadingReport& reading) {
    return "Texte non repris par les sous-titres dans " + shown + " : " + encoding::describe_reading(reading) + " " +
           outputs_written(outputs) + ", mais l'original est conservé pour que rien ne se perde.";
}

std::string failure_reason(const std::exception& failure) {
    constexpr std::string_view kOutOfMemory = "mémoire insuffisante pour ce fichier ; il est gardé";
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return std::string(kOutOfMemory);
    std::string reason = failure.what();
    const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
    // Calling rethrow_nested without a captured exception would end the program through
    // std::terminate, hence the test of nested_ptr first.
    if (nested == nullptr || !nested->nested_ptr()) return reason;
    try {
        nested->rethrow_nested();
    } catch (const std::bad_alloc& e) {
        // "traduction du sous-titre 12 (n° 12 sur 900) : std::bad_alloc": the cue stays, the words change.
        const std::string_view library = e.what();
        // The library's text is cut only when the message ends with it; otherwise the French words
        // simply follow the whole message. A nested failure of another type leaves the message as
        // it was.
        if (reason.ends_with(library)) reason.resize(reason.size() - library.size());
        return reason.append(kOutOfMemory);
    } catch (...) {
    }
    return reason;
}

}  // namespace app
