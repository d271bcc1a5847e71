/*
 * Obtains the API key from a named file, or else from the environment, and hands it back with its
 * origin and a possible warning. read_key_file brings in just enough bytes, first_line isolates
 * and bounds the line, and key_of trims it and checks its characters; the environment value passes
 * through the same last two steps. A named file settles the matter: when it fails, an ApiKeyError
 * is thrown and the variable is not tried. Error texts name the source and the limit, not the
 * content read.
 */
#include "app/api_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/console.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/system_error_text.hpp"
#include "utf8/utf8.hpp"

namespace app {

namespace {

// A key is a line; anything much longer is not one.
constexpr std::size_t kMaxKeyLineBytes = std::size_t{64} * 1024;
// The same limit as kMaxKeyLineBytes, for the error messages; change the two together.
constexpr const char* kMaxKeyLineText = "64 Kio";
using utf8::kByteOrderMark;  // what some editors put at the start of a UTF-8 file

// The first line of `text`, after a byte order mark; nothing when it is longer than kMaxKeyLineBytes.
std::optional<std::string_view> first_line(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    // Without a newline, find gives npos and substr keeps the whole text, so a file that lacks a
    // final newline still yields its line.
    text = text.substr(0, text.find('\n'));
    if (text.size() > kMaxKeyLineBytes) return std::nullopt;
    return text;
}

// The line without the spaces around it; "" when it holds anything but visible ASCII.
std::string key_of(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return "";
    // For " ab \r", first is 1 and the last visible character is at 2, so 2 + 1 - 1 = 2 characters
    // are kept; the \r of a CRLF line goes with the spaces.
    text = text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
    for (const char c : text)
        if (c <= ' ' || c > '~') return "";
    return std::string(text);
}

std::string read_key_file(const std::string& path, const std::string& shown, std::string& warning) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the type is then checked
    // on the open descriptor, so the file checked is the file read.
    platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0)
        throw ApiKeyError("lecture de la clé d'API impossible dans " + shown + " : " +
                          platform::system_error_text(errno));
    if (!S_ISREG(info.st_mode)) throw ApiKeyError("la clé d'API " + shown + " n'est pas un fichier ordinaire");
    if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0)
        warning = "srt-inbox : attention : le fichier de la clé d'API " + shown +
                  " peut être lu par d'autres utilisateurs que son propriétaire ; chmod 600 " + shown +
                  " le réserve à son propriétaire.";
    // With a mark and a line one byte over the limit, the buffer still holds limit + 1 bytes after
    // the mark, which is what makes first_line refuse rather than cut.
    std::string bytes(kByteOrderMark.size() + kMaxKeyLineBytes + 1, '\0');  // enough to see a line too long
    std::size_t size = 0;
    while (size < bytes.size()) {
        const ssize_t n = platform::read_some(fd.get(), bytes.data() + size, bytes.size() - size);
        if (n == 0) break;
        if (n < 0)
            throw ApiKeyError("lecture de la clé d'API impossible dans " + shown + " : " +
                              platform::system_error_text(errno));
        size += static_cast<std::size_t>(n);
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace

ApiKeyReading read_api_key(const std::string& key_file) {
    ApiKeyReading reading;
    if (!key_file.empty()) {
        const std::string shown = platform::display_path(key_file);
        const std::string text = read_key_file(key_file, shown, reading.warning);
        const std::optional<std::string_view> line = first_line(text);
        if (!line)
            throw ApiKeyError("la première ligne du fichier " + shown + " dépasse " + kMaxKeyLineText +
                              " : ce n'est pas une clé d'API");
        reading.key.value = key_of(*line);
        reading.key.origin = "le fichier " + shown;
        if (reading.key.value.empty())
            throw ApiKeyError("le fichier " + shown +
                              " ne porte pas de clé d'API sur sa première ligne (une suite de caractères ASCII "
                              "visibles, sans espace)");
        return reading;
    }
    const char* variable = std::getenv(kApiKeyVariable);
    if (variable == nullptr || *variable == '\0') return reading;
    const std::optional<std::string_view> line = first_line(variable);
    if (!line)
        throw ApiKeyError(std::string("la variable d'environnement ") + kApiKeyVariable + " dépasse " +
                          kMaxKeyLineText + " : ce n'est pas une clé d'API");
    reading.key.value = key_of(*line);
    reading.key.origin = std::string("la variable d'environnement ") + kApiKeyVariable;
    if (reading.key.value.empty())
        throw ApiKeyError(std::string("la variable d'environnement ") + kApiKeyVariable +
                          " ne porte pas de clé d'API (une suite de caractères ASCII visibles, sans espace)");
    return reading;
}

}  // namespace app
