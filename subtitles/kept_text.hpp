// What a frame keeps of a file's text to write it back: the bytes around the
// cue texts, and the texts it cannot write again from a translation alone.
// Internal to subtitles/.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace subtitles {

// Gives the whole pages of the text's room past its end back to the system, as the allocator
// does with the free blocks it trims: they read as zeros if ever written to again. A frame's
// text shrinks in place, where a copy of it would take its new size more while the old is held.
inline void release_unused_room(std::string& text) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto data = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t from = (data + text.size() + 1 + page - 1) / page * page;  // after the final NUL
    const std::uintptr_t to = (data + text.capacity()) / page * page;
    // Below a megabyte, the pages would cost more to be given back and taken again than they weigh.
    if (to > from && to - from >= std::uintptr_t{1} << 20)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Keeps of `text` only the bytes outside the texts of `spans` that `dropped` lets go, moved to the
// front in order, and lets the rest go. `spans` are the [start, end) of the cue texts in file order
// (members `start` and `end`); each gets its place in what is kept, empty for a dropped one. For a
// film of many short cues, what is kept is about half the file: its timing lines and line ends.
template <class Span, class Dropped>
void keep_around(std::string& text, std::vector<Span>& spans, const Dropped& dropped) {
    char* const bytes = text.data();
    std::size_t from = 0;  // the next byte to keep
    std::size_t to = 0;    // where it goes
    const auto keep = [&](std::size_t end) {
        std::memmove(bytes + to, bytes + from, end - from);
        to += end - from;
        from = end;
    };
    for (std::size_t i = 0; i < spans.size(); ++i) {
        Span& span = spans[i];
        keep(span.start);
        const std::size_t length = span.end - span.start;
        span.start = static_cast<decltype(span.start)>(to);
        if (dropped(i)) {
            from += length;
        } else {
            keep(from + length);
        }
        span.end = static_cast<decltype(span.end)>(to);
    }
    keep(text.size());
    text.resize(to);
    release_unused_room(text);
}

}  // namespace subtitles
