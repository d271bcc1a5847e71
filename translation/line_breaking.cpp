#include "translation/line_breaking.hpp"

#include <algorithm>
#include <vector>

#include "translation/break_points.hpp"

namespace translation {

namespace {

struct Word {
    std::size_t begin = 0;  // bytes of the line
    std::size_t end = 0;
    std::size_t width = 0;       // display width
    std::size_t gap_before = 0;  // display width of the spaces between this word and the one before
};

// The stretches of a line between the places where it may break: words, or
// in scripts written without spaces, what ICU's rules take for one.
std::vector<Word> words_of(std::string_view line, std::string_view language) {
    std::vector<Word> words;
    std::size_t spaces = 0;  // after the segment before
    for (const break_points::Segment& segment : break_points::segments(line, language)) {
        if (words.empty() || segment.cut_before) {
            words.push_back({segment.begin, segment.end, segment.width, words.empty() ? 0 : spaces});
        } else {
            words.back().width += spaces + segment.width;
            words.back().end = segment.end;
        }
        spaces = segment.space_width;
    }
    return words;
}

// Fills lines of at most `limit` from the last word backwards, as full as they
// go, and returns their number; `starts`, if given, gets the index of the first
// word of each line, from the bottom up. Filling greedily gives the fewest
// lines for a limit, whichever end it starts at.
std::size_t fill_backwards(const std::vector<Word>& words, std::size_t limit,
                           std::vector<std::size_t>* starts = nullptr) {
    std::size_t lines = 1;
    std::size_t width = words.back().width;
    for (std::size_t i = words.size() - 1; i-- > 0;) {
        const std::size_t joined = words[i].width + words[i + 1].gap_before + width;
        if (joined <= limit) {
            width = joined;
        } else {
            if (starts) starts->push_back(i + 1);
            ++lines;
            width = words[i].width;
        }
    }
    if (starts) starts->push_back(0);
    return lines;
}

std::string break_line(std::string_view line, std::size_t max_length, std::string_view language) {
    const std::vector<Word> words = words_of(line, language);
    if (words.size() < 2) return std::string(line);
    const std::size_t lines = fill_backwards(words, max_length);
    // The narrowest limit that still gives that many lines: no narrower than
    // the widest word that fits at all.
    std::size_t low = 1;
    for (const Word& w : words)
        if (w.width <= max_length) low = std::max(low, w.width);
    std::size_t high = max_length;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (fill_backwards(words, middle) == lines)
            high = middle;
        else
            low = middle + 1;
    }
    std::vector<std::size_t> starts;
    fill_backwards(words, low, &starts);
    std::reverse(starts.begin(), starts.end());
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            const bool breaks = std::binary_search(starts.begin(), starts.end(), i);
            out.append(breaks ? std::string_view("\n")
                              : line.substr(words[i - 1].end, words[i].begin - words[i - 1].end));
        }
        out.append(line.substr(words[i].begin, words[i].end - words[i].begin));
    }
    return out;
}

}  // namespace

std::string break_lines(std::string_view text, std::size_t max_length, std::string_view language) {
    if (max_length == 0) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (line.size() > max_length && break_points::display_width(line) > max_length)
            out.append(break_line(line, max_length, language));
        else
            out.append(line);
        if (end == text.size()) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

}  // namespace translation
