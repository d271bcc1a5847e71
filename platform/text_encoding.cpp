/*
 * Turns bytes in a named encoding into UTF-8 with iconv, and guesses an encoding's name with
 * uchardet. Each call opens its own Converter, so no conversion state passes from one call to the
 * next. A failed conversion throws EncodingError, with the place of the offending byte where iconv
 * stopped on one; a failed guess is an empty string, which can_convert_to_utf8 turns down.
 */
#include "platform/text_encoding.hpp"

#include <iconv.h>
#include <uchardet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr const char* kUtf8 = "UTF-8";

// An iconv descriptor that closes itself.
class Converter {
public:
    explicit Converter(const std::string& from) : cd_(::iconv_open(kUtf8, from.c_str())) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    // iconv_open reports failure with the value -1, not a null pointer, and such a descriptor must
    // not be closed.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// `offset` counts from 0 and must lie within `bytes`; the message counts from 1, so offset 0 reads
// as n° 1.
std::string byte_place(std::string_view bytes, std::size_t offset) {
    char where[96];
    std::snprintf(where, sizeof where, "octet 0x%02X (octet n° %zu)", static_cast<unsigned char>(bytes[offset]),
                  offset + 1);
    return where;
}

}  // namespace

bool can_convert_to_utf8(const std::string& encoding) { return !encoding.empty() && Converter(encoding).ok(); }

std::string convert_to_utf8(std::string_view bytes, const std::string& encoding) {
    const Converter converter(encoding);
    if (encoding.empty() || !converter.ok())
        throw EncodingError("encodage « " + encoding + " » inconnu d'iconv : conversion impossible");
    const auto failure = [&](const std::string& why) {
        return EncodingError("conversion depuis " + encoding + " impossible : " + why);
    };
    // Most subtitle text is ASCII: twice the size is room enough but for a few growths.
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());  // iconv's interface; it only reads the input
    std::size_t in_left = bytes.size();
    std::size_t filled = 0;
    bool flushed = false;  // a last call without input ends what a stateful encoding still holds
    while (!flushed) {
        // Taken afresh on each turn, since a resize may move the buffer.
        char* out_at = out.data() + filled;
        std::size_t out_left = out.size() - filled;
        const bool flushing = in_left == 0;
        const std::size_t done =
            ::iconv(converter.get(), flushing ? nullptr : &in, flushing ? nullptr : &in_left, &out_at, &out_left);
        const int error = errno;
        // iconv moves out_at even when it fails, so what it wrote is counted before the error is
        // looked at: after E2BIG the loop goes on from there in a larger buffer.
        filled = static_cast<std::size_t>(out_at - out.data());
        if (done != static_cast<std::size_t>(-1)) {
            flushed = flushing;
            continue;
        }
        // iconv leaves the input at the start of the sequence it could not convert.
        const std::size_t offset = bytes.size() - in_left;
        if (error == E2BIG)
            out.resize(out.size() * 2);
        else if (error == EILSEQ)
            throw failure(byte_place(bytes, offset) + " invalide dans cet encodage");
        else if (error == EINVAL)
            throw failure("le fichier s'arrête au milieu d'un caractère, à l'" + byte_place(bytes, offset));
        else
            throw failure(std::strerror(error));
    }
    out.resize(filled);
    return out;
}

std::string guess_encoding(std::string_view bytes) {
    const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(), &uchardet_delete);
    if (!detector) return "";
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return "";
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    // The name belongs to the detector, so it is copied before the detector goes.
    return name == nullptr ? "" : name;
}

}  // namespace platform
