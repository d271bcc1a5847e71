/*
 * An errno value is looked up in a fixed French table, and what the table lacks goes to the C
 * library. A std::system_error takes the same path when its number is an errno value; otherwise
 * its own category supplies the text.
 */
#include "platform/system_error_text.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform {

namespace {

// The size must follow the entries: too small does not compile, and too large adds pairs of 0 and
// "", which would give error 0 an empty text.
constexpr std::array<std::pair<int, std::string_view>, 30> kTexts = {{
    {ENOENT, "fichier ou dossier introuvable"},
    {EACCES, "permission refusée"},
    {EPERM, "opération non permise"},
    {ENOSPC, "plus de place sur le disque"},
    {EDQUOT, "quota de disque dépassé"},
    {EROFS, "système de fichiers en lecture seule"},
    {EEXIST, "le fichier existe déjà"},
    {ENOTDIR, "un élément du chemin n'est pas un dossier"},
    {EISDIR, "c'est un dossier"},
    {ENAMETOOLONG, "nom de fichier trop long"},
    {EMFILE, "trop de fichiers ouverts par le processus"},
    {ENFILE, "trop de fichiers ouverts sur le système"},
    {EIO, "erreur d'entrée-sortie"},
    {ENOMEM, "mémoire insuffisante"},
    {EBUSY, "ressource occupée"},
    {EXDEV, "lien entre systèmes de fichiers différents impossible"},
    {ELOOP, "trop de liens symboliques à suivre"},
    {ESTALE, "fichier NFS périmé"},
    {ETIMEDOUT, "délai d'attente dépassé"},
    {ECONNREFUSED, "connexion refusée"},
    {ECONNRESET, "connexion réinitialisée par le correspondant"},
    {EHOSTUNREACH, "machine injoignable"},
    {ENETUNREACH, "réseau injoignable"},
    {EPIPE, "tube brisé"},
    {EAGAIN, "ressource temporairement indisponible"},
    {EINTR, "appel système interrompu"},
    {EINVAL, "argument invalide"},
    {EBADF, "descripteur de fichier invalide"},
    {ETXTBSY, "fichier exécutable occupé"},
    {EFBIG, "fichier trop gros"},
}};

}  // namespace

std::string system_error_text(int error) {
    for (const auto& [value, text] : kTexts)
        if (value == error) return std::string(text);
    // strerror_r, not strerror: workers ask from their own threads. This is the GNU one, which returns
    // either its own static text or the buffer.
    std::array<char, 256> buffer{};
    // The result becomes a std::string before `buffer` goes away, so returning from a local array
    // is sound here.
    return ::strerror_r(error, buffer.data(), buffer.size());
}

std::string system_error_text(const std::system_error& e) {
    const std::error_category& category = e.code().category();
    // The same number means something else in another category: 1 is EPERM as an errno value, but
    // std::io_errc::stream in the iostream category.
    if (category == std::generic_category() || category == std::system_category())
        return system_error_text(e.code().value());
    return e.code().message();
}

}  // namespace platform
