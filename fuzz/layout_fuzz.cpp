// libFuzzer target: sharing a group's translation over its cues and breaking
// long lines (over markup too) never crash, and neither loses, adds nor reorders
// a byte other than spaces and line breaks (nor a tag), whatever the server's answer holds. On
// well-formed UTF-8, which is all the reply's reader lets through, every
// grapheme cluster survives, in order, and no cue holds punctuation alone
// while the answer has more (a letter, a digit, a symbol).
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/formatted.hpp"
#include "layout/line_breaking.hpp"
#include "layout/sentences.hpp"
#include "markup/formatting.hpp"
#include "markup/markup_like.hpp"
#include "markup/tags.hpp"
#include "server/answer_text.hpp"
#include "subtitles/lines.hpp"

namespace {

// The text without its whitespace (as ICU sees it: spaces, tabs, line breaks,
// the ideographic space...; not the no-break spaces, which are never cut).
std::string without_spaces(std::string_view text) {
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !u_isWhitespace(c)) out.append(text.substr(start, i - start));
    }
    return out;
}

bool well_formed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// The grapheme clusters of the text, the whitespace in them left out, and
// those of whitespace alone dropped: what a cut may not change.
std::vector<icu::UnicodeString> clusters(std::string_view text) {
    static const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) std::abort();
        return made;
    }();
    const icu::UnicodeString units =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    iterator->setText(units);
    std::vector<icu::UnicodeString> out;
    for (std::int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        icu::UnicodeString cluster;
        for (std::int32_t i = start; i < end;) {
            const UChar32 c = units.char32At(i);
            if (!u_isWhitespace(c)) cluster.append(c);
            i += U16_LENGTH(c);
        }
        if (!cluster.isEmpty()) out.push_back(cluster);
    }
    return out;
}

bool has_word(std::string_view text) {
    const icu::UnicodeString units =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    for (std::int32_t i = 0; i < units.length(); i = units.moveIndex32(i, 1))
        if (U_GET_GC_MASK(units.char32At(i)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_S_MASK)) return true;
    return false;
}

bool blank(std::string_view text) { return without_spaces(text).empty(); }

// The text's markup-like tags, in order, and the text without them.
std::pair<std::vector<std::string>, std::string> markup_apart(std::string_view text) {
    std::vector<std::string> tags;
    std::string rest;
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t length = markup::markup_length(text, pos)) {
            tags.emplace_back(text.substr(pos, length));
            pos += length;
        } else {
            rest += text[pos++];
        }
    }
    return {tags, rest};
}

const char* const kLanguages[] = {"", "fr", "de", "th", "ja", "zh", "ar", "he"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    // Three cue weights, a line length and a language, then the answer.
    const std::vector<std::size_t> weights = {data[0] % 64u, data[1] % 64u, data[2] % 64u};
    const std::size_t max_length = data[3] % 50u;
    const std::string_view language = kLanguages[data[4] % std::size(kLanguages)];
    const std::string_view answer(reinterpret_cast<const char*>(data + 5), size - 5);
    const bool checks_clusters = well_formed(answer);

    const std::vector<std::string> shares = layout::share_translation(answer, weights, language);
    if (shares.size() != weights.size()) std::abort();
    std::string rejoined;
    for (const std::string& share : shares) {
        if (share.find_first_of("\r\n") != std::string::npos) std::abort();
        if (checks_clusters && !blank(share) && !has_word(share) && has_word(answer)) std::abort();
        rejoined += without_spaces(share);  // share by share: bytes cut apart may spell a space once joined
    }
    if (rejoined != without_spaces(answer)) std::abort();
    if (checks_clusters) {
        std::vector<icu::UnicodeString> shared;
        for (const std::string& share : shares)
            for (icu::UnicodeString& cluster : clusters(share)) shared.push_back(std::move(cluster));
        if (shared != clusters(answer)) std::abort();
    }

    const std::string broken = layout::break_lines(answer, max_length, language);
    if (without_spaces(broken) != without_spaces(answer)) std::abort();
    if (max_length == 0 && broken != answer) std::abort();
    if (checks_clusters) {
        std::vector<icu::UnicodeString> lines;
        for (std::size_t start = 0; start <= broken.size();) {
            const std::size_t end = std::min(broken.find('\n', start), broken.size());
            for (icu::UnicodeString& cluster : clusters(std::string_view(broken).substr(start, end - start)))
                lines.push_back(std::move(cluster));
            start = end + 1;
        }
        if (lines != clusters(answer)) std::abort();
    }

    // Over markup, for a translation as the reply's reading leaves it: the same
    // tags in the same order, and the same text around them.
    if (checks_clusters) {
        const std::string cleaned = server::clean_text(answer);
        const std::string over = layout::break_lines_over_markup(cleaned, max_length, language);
        const auto [tags, rest] = markup_apart(cleaned);
        const auto [tags_after, rest_after] = markup_apart(over);
        if (tags_after != tags || without_spaces(rest_after) != without_spaces(rest)) std::abort();
    }
    return 0;
}
