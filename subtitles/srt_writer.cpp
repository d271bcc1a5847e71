#include "subtitles/srt_writer.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include "utf8/utf8.hpp"

namespace subtitles {

std::string format_srt(const std::vector<Subtitle>& subtitles) {
    std::size_t size = 0;
    for (const auto& cue : subtitles) size += cue.index.size() + cue.timestamp.size() + cue.text.size() + 4;
    std::string out;
    out.reserve(size);
    for (const auto& cue : subtitles) {
        out.append(cue.index).push_back('\n');
        out.append(cue.timestamp).push_back('\n');
        out.append(cue.text).append("\n\n");
    }
    return out;
}

namespace {

// Finds the {...} blocks of a text, from a "{" to the next "}", that hold a
// backslash (a "{" that no "}" closes starts none, nor one that holds no tag).
// The positions are asked in increasing order: each search starts where the
// last one stopped, so that a text of many braces takes one walk.
class BlockFinder {
public:
    explicit BlockFinder(std::string_view text) : text_(text) {}

    // The bytes of the block at `pos`, or 0.
    std::size_t length_at(std::size_t pos) {
        if (text_[pos] != '{') return 0;
        if (close_ <= pos) close_ = text_.find('}', pos + 1);
        if (backslash_ <= pos) backslash_ = text_.find('\\', pos + 1);
        return close_ == std::string_view::npos || backslash_ > close_ ? 0 : close_ + 1 - pos;
    }

private:
    std::string_view text_;
    std::size_t close_ = 0;      // the first "}" after the last "{" asked about
    std::size_t backslash_ = 0;  // and the first backslash
};

// A bit for each control that turns or moves the text around it (U+202A to
// U+202E, then U+2066 to U+2069); 0 for any other code point.
std::uint16_t direction_control_bit(char32_t c) {
    if (c >= 0x202A && c <= 0x202E) return static_cast<std::uint16_t>(1U << (c - 0x202A));
    if (c >= 0x2066 && c <= 0x2069) return static_cast<std::uint16_t>(1U << (5 + c - 0x2066));
    return 0;
}

// The bit of the code point of `length` bytes at `pos` (all of these controls are three bytes from E2).
std::uint16_t control_at(std::string_view text, std::size_t pos, std::size_t length) {
    if (static_cast<unsigned char>(text[pos]) != 0xE2) return 0;
    return direction_control_bit(utf8::decode_at(text, pos, length));
}

// What a cue text holds that players obey.
struct Commands {
    std::set<std::string, std::less<>> blocks;  // its {...} blocks, read left to right without overlap
    std::uint16_t controls = 0;                 // its direction controls, a bit each
};

Commands commands_of(std::string_view text) {
    Commands commands;
    BlockFinder blocks(text);
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t length = blocks.length_at(pos)) {
            commands.blocks.emplace(text.substr(pos, length));
            pos += length;
            continue;
        }
        const std::size_t length = utf8::length_at(text, pos);
        commands.controls |= control_at(text, pos, length);
        pos += length;
    }
    return commands;
}

// A block the source lacked is written with parentheses for its braces, as the
// ASS writer writes any brace: players over libass take every "{...}" of a
// SubRip cue for an override block and obey the backslash tags in it, wherever
// the backslash stands, and the others look for "{\"; an invisible character
// after the brace would stop only the latter. Parentheses are text to all of
// them, and the words of the block still show.
void append_neutral(std::string& out, std::string_view text, const Commands& source) {
    BlockFinder blocks(text);
    std::size_t unkept_end = 0;  // the end of the block the source lacked that `pos` is in
    for (std::size_t pos = 0; pos < text.size();) {
        if (pos >= unkept_end) {
            if (const std::size_t length = blocks.length_at(pos)) {
                if (source.blocks.contains(text.substr(pos, length))) {
                    out.append(text, pos, length);
                    pos += length;
                    continue;
                }
                unkept_end = pos + length;
            }
        }
        const std::size_t length = utf8::length_at(text, pos);
        const char c = text[pos];
        // Every brace of the block: one left inside it would start a block of its own.
        if (pos < unkept_end && (c == '{' || c == '}'))
            out += c == '{' ? '(' : ')';
        else if ((control_at(text, pos, length) & ~source.controls) == 0)
            out.append(text, pos, length);
        pos += length;
    }
}

class SrtFrame : public Frame {
public:
    explicit SrtFrame(std::vector<Commands> sources) : sources_(std::move(sources)) {}

    std::string write(const std::vector<Subtitle>& cues) const override {
        static const Commands kNone;
        std::vector<Subtitle> written = cues;
        for (std::size_t i = 0; i < written.size(); ++i) {
            std::string text;
            text.reserve(cues[i].text.size());
            append_neutral(text, cues[i].text, i < sources_.size() ? sources_[i] : kNone);
            written[i].text = std::move(text);
        }
        return format_srt(written);
    }
    bool timing_lines_start_cues() const override { return true; }

private:
    std::vector<Commands> sources_;  // of each cue read, in order
};

}  // namespace

std::string neutral_srt_text(std::string_view text, std::string_view source) {
    std::string out;
    out.reserve(text.size());
    append_neutral(out, text, commands_of(source));
    return out;
}

std::shared_ptr<const Frame> srt_frame(const std::vector<Subtitle>& source) {
    std::vector<Commands> sources;
    sources.reserve(source.size());
    for (const Subtitle& cue : source) sources.push_back(commands_of(cue.text));
    return std::make_shared<const SrtFrame>(std::move(sources));
}

}  // namespace subtitles
