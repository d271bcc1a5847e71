// A short text held in the object itself, for the labels of a cue (its number,
// its timing line, its voice): a film has many cues, and a std::string puts any
// text of more than 15 bytes in a heap block of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace subtitles {

// `Size` bytes in all, of any alignment, which hold a text of up to Size - 2 bytes
// (and a NUL after it); a longer text goes in a heap block. Any bytes, NUL among them. Reads as a
// std::string_view; assigned and compared as a string.
template <std::size_t Size>
class ShortText {
    static_assert(Size >= 13 && Size <= 256, "room for a pointer, a size and a tag, sizes counted in one byte");

public:
    static constexpr std::size_t kInline = Size - 2;  // the longest text held in the object

    ShortText() noexcept { set_inline_size(0); }
    // NOLINTNEXTLINE(google-explicit-constructor): used as a string
    ShortText(std::string_view text) { hold(text); }
    // NOLINTNEXTLINE(google-explicit-constructor)
    ShortText(const std::string& text) : ShortText(std::string_view(text)) {}
    // NOLINTNEXTLINE(google-explicit-constructor)
    ShortText(const char* text) : ShortText(std::string_view(text)) {}
    ShortText(const ShortText& other) : ShortText(other.view()) {}
    ShortText(ShortText&& other) noexcept { take(other); }
    ShortText& operator=(const ShortText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    ShortText& operator=(ShortText&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ShortText() { release(); }

    void assign(std::string_view text) {
        ShortText copy(text);  // `text` may be this one's own bytes
        release();
        take(copy);
    }

    [[nodiscard]] const char* data() const noexcept { return on_heap() ? block() : bytes_; }
    [[nodiscard]] const char* c_str() const noexcept { return data(); }
    [[nodiscard]] std::size_t size() const noexcept {
        return on_heap() ? block_size() : static_cast<unsigned char>(bytes_[kTag]);
    }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
    [[nodiscard]] std::string str() const { return std::string(view()); }

    friend bool operator==(const ShortText& a, std::string_view b) noexcept { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const ShortText& text) { return out << text.view(); }

private:
    // The last byte holds the size, or kOnHeap; a heap block's address and size are at the start.
    static constexpr std::size_t kTag = Size - 1;
    static constexpr std::size_t kBlockSize = sizeof(char*);
    static constexpr char kOnHeap = static_cast<char>(0xFF);
    static_assert(kInline < 0xFF && kBlockSize + sizeof(std::uint32_t) <= kTag);

    [[nodiscard]] bool on_heap() const noexcept { return bytes_[kTag] == kOnHeap; }
    [[nodiscard]] char* block() const noexcept {
        char* data = nullptr;
        std::memcpy(static_cast<void*>(&data), bytes_, sizeof data);
        return data;
    }
    [[nodiscard]] std::size_t block_size() const noexcept {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes_ + kBlockSize, sizeof size);
        return size;
    }
    void set_inline_size(std::size_t size) noexcept {
        bytes_[size] = '\0';
        bytes_[kTag] = static_cast<char>(size);
    }

    void hold(std::string_view text) {
        if (text.size() <= kInline) {
            std::memcpy(bytes_, text.data(), text.size());
            set_inline_size(text.size());
            return;
        }
        if (text.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("texte trop long");
        char* const block = new char[text.size() + 1];  // NOLINT(cppcoreguidelines-owning-memory): owned here
        std::memcpy(block, text.data(), text.size());
        block[text.size()] = '\0';
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(bytes_, static_cast<const void*>(&block), sizeof block);
        std::memcpy(bytes_ + kBlockSize, &size, sizeof size);
        bytes_[kTag] = kOnHeap;
    }
    // Takes `other`'s bytes, its heap block included, and leaves it empty; this one holds nothing before.
    void take(ShortText& other) noexcept {
        std::memcpy(bytes_, other.bytes_, Size);
        other.set_inline_size(0);
    }
    void release() noexcept {
        if (on_heap()) delete[] block();  // NOLINT(cppcoreguidelines-owning-memory)
        set_inline_size(0);
    }

    // Bytes alone, aligned to none: a record packs its texts of any size side by side.
    char bytes_[Size];  // NOLINT(modernize-avoid-c-arrays): the text and a NUL, or a heap block's
};

}  // namespace subtitles
