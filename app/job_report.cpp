#include "app/job_report.hpp"

#include "platform/console.hpp"

namespace app {

std::string outputs_written(const std::vector<std::string>& outputs) {
    std::string list;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        list += (i == 0 ? "" : i + 1 == outputs.size() ? " et " : ", ") + platform::display_path(outputs[i]);
    return list + (outputs.size() == 1 ? " est écrit" : " sont écrits");
}

std::string encoding_notice(const std::string& shown, const translation::EncodingRead& encoding) {
    if (encoding.encoding.empty()) return "";
    return "Encodage de " + shown + " : " + encoding.encoding + ", " + encoding.reason +
           (encoding.converted ? " ; texte converti en UTF-8" : "");
}

std::string untaken_notice(const std::string& shown, const std::vector<std::string>& outputs,
                           const translation::ReadingReport& reading) {
    return "Texte non repris par les sous-titres dans " + shown + " : " + translation::describe_reading(reading) + " " +
           outputs_written(outputs) + ", mais l'original est conservé pour que rien ne se perde.";
}

}  // namespace app
