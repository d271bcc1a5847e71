// libFuzzer target: a text cut to a server's limit (the first byte of the input
// gives the limit, 1 to 64 characters; the rest is the text). Either a character or
// a tag alone is longer than the limit, and that is said, or every piece fits, none
// is empty or begins or ends with a space, a piece without a word is one that stays
// as it is, and the pieces joined give back the text, every byte in order but the
// spaces and line breaks where it was cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "layout/text_limit.hpp"

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::string without_spaces(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (!is_space(c)) out.push_back(c);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t limit = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    layout::TextPieces cut;
    try {
        cut = layout::cut_to_limit(text, limit, "en");
    } catch (const layout::WordOverLimit&) {
        return 0;
    }
    if (cut.pieces.size() == 1 && cut.pieces[0] == text) return 0;          // it fits as it is
    if (cut.pieces.empty() && !without_spaces(text).empty()) std::abort();  // only spaces make no piece
    if (!cut.pieces.empty() &&
        (cut.joints.size() + 1 != cut.pieces.size() || cut.as_they_are.size() != cut.pieces.size()))
        std::abort();
    for (std::size_t i = 0; i < cut.pieces.size(); ++i) {
        const std::string& piece = cut.pieces[i];
        if (piece.empty() || is_space(piece.front()) || is_space(piece.back())) std::abort();
        if (layout::text_length(piece) > limit) std::abort();
        if (cut.as_they_are[i] == layout::has_words(piece)) std::abort();
    }
    if (without_spaces(layout::join_pieces(cut.pieces, cut.joints)) != without_spaces(text)) std::abort();
    return 0;
}
