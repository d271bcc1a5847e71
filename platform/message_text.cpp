/*
 * Builds message text by substituting placeholders in one left-to-right pass and by wording byte
 * counts in French units.
 */
#include "platform/message_text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

std::string fill_in(std::string_view pattern, std::initializer_list<Field> fields) {
    std::string result;
    for (std::size_t i = 0; i < pattern.size();) {
        // The first matching field wins; names must not be empty, or `i` would never advance.
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const Field& f) { return pattern.substr(i).starts_with(f.name); });
        if (field == fields.end()) {
            result += pattern[i++];
            continue;
        }
        // Inserted values are not rescanned, so a placeholder inside one stays as it is.
        result += field->value;
        i += field->name.size();
    }
    return result;
}

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = 1024 * kKiB;
    if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " Mio";
    // Inexact sizes above 1 MiB are rounded to one decimal: 1572864 gives "1,5 Mio".
    if (bytes > kMiB) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f Mio", static_cast<double>(bytes) / kMiB);
        if (char* point = std::strchr(text, '.')) *point = ',';
        return text;
    }
    if (bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " Kio";
    return std::to_string(bytes) + " octets";
}

}  // namespace platform
