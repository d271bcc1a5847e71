#include "encoding/text_encoding.hpp"

#include <iconv.h>
#include <uchardet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/system_error_text.hpp"
#include "utf8/ascii.hpp"

namespace encoding {

namespace {

constexpr const char* kUtf8 = "UTF-8";
// What iconv_open gives when it cannot convert: the system's API spells it (iconv_t)-1.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr): iconv's own value

// glibc loads the module of an encoding when the first descriptor for it opens and
// unloads it when the last one closes: one descriptor per encoding kept open for good
// spares a dlopen and a dlclose per conversion (the guess reads a file in twenty).
void keep_module_loaded(const std::string& from) {
    static std::mutex mutex;
    // Held here to the very end, never closed, nor destroyed with the other statics.
    static auto* const loaded = new std::map<std::string, iconv_t>;
    const std::lock_guard lock(mutex);
    if (loaded->size() >= 256 || loaded->contains(from)) return;
    const iconv_t kept = ::iconv_open(kUtf8, from.c_str());
    if (kept != kNoConverter) loaded->emplace(from, kept);
}

// An iconv descriptor that closes itself.
class Converter {
public:
    explicit Converter(const std::string& from) : cd_(::iconv_open(kUtf8, from.c_str())) {
        if (ok()) keep_module_loaded(from);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    bool ok() const { return cd_ != kNoConverter; }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

std::string byte_place(std::string_view bytes, std::size_t offset) {
    char where[96];
    std::snprintf(where, sizeof where, "octet 0x%02X (octet n° %zu)", static_cast<unsigned char>(bytes[offset]),
                  offset + 1);
    return where;
}

bool names_hz(const std::string& encoding) {
    const std::string name = encoding_key(encoding);
    return name == "HZ" || name == "HZGB2312";
}

// HZ (RFC 1843), which iconv lacks, as the GB2312 bytes it stands for: between
// "~{" and "~}", each pair of 7-bit bytes is a GB2312 character without its high
// bits; "~~" is a tilde, "~" and a line feed a line joined to the next.
std::string hz_to_gb2312(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    bool chinese = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (static_cast<unsigned char>(c) >= 0x80)
            throw EncodingError("conversion depuis HZ impossible : " + byte_place(bytes, i) +
                                " invalide dans cet encodage");
        if (c == '~' && i + 1 < bytes.size()) {
            const char next = bytes[++i];
            if (next == '{' || next == '}')
                chinese = next == '{';
            else if (next == '~')
                out += '~';
            else if (next != '\n')
                throw EncodingError("conversion depuis HZ impossible : « ~ » suivi de " + byte_place(bytes, i));
            continue;
        }
        if (!chinese || c == '\n' || c == '\r') {
            chinese = chinese && c != '\n';
            out += c;
            continue;
        }
        if (i + 1 >= bytes.size())
            throw EncodingError("conversion depuis HZ impossible : le fichier s'arrête au milieu d'un caractère, à l'" +
                                byte_place(bytes, i));
        out += static_cast<char>(c | 0x80);
        out += static_cast<char>(bytes[++i] | 0x80);
    }
    return out;
}

}  // namespace

std::string encoding_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (const char c : name)
        if (c != '-' && c != '_') key += utf8::ascii::upper(c);
    return key;
}

bool can_convert_to_utf8(const std::string& encoding) {
    return !encoding.empty() && (names_hz(encoding) || Converter(encoding).ok());
}

std::string convert_to_utf8(std::string_view bytes, const std::string& encoding) {
    if (names_hz(encoding)) return convert_to_utf8(hz_to_gb2312(bytes), "GB2312");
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
        char* out_at = out.data() + filled;
        std::size_t out_left = out.size() - filled;
        const bool flushing = in_left == 0;
        const std::size_t done =
            ::iconv(converter.get(), flushing ? nullptr : &in, flushing ? nullptr : &in_left, &out_at, &out_left);
        const int error = errno;
        filled = static_cast<std::size_t>(out_at - out.data());
        if (done != static_cast<std::size_t>(-1)) {
            flushed = flushing;
            continue;
        }
        const std::size_t offset = bytes.size() - in_left;
        if (error == E2BIG)
            out.resize(out.size() * 2);
        else if (error == EILSEQ)
            throw failure(byte_place(bytes, offset) + " invalide dans cet encodage");
        else if (error == EINVAL)
            throw failure("le fichier s'arrête au milieu d'un caractère, à l'" + byte_place(bytes, offset));
        else
            throw failure(platform::system_error_text(error));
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
    return name == nullptr ? "" : name;
}

}  // namespace encoding
