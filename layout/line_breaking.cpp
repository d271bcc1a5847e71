#include "layout/line_breaking.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "layout/break_points.hpp"
#include "subtitles/lines.hpp"
#include "utf8/utf8.hpp"

namespace layout {

namespace {

struct Word {
    std::size_t begin = 0;  // bytes of the line
    std::size_t end = 0;
    std::size_t width = 0;           // display width
    std::size_t gap_before = 0;      // display width of the spaces between this word and the one before
    std::size_t last_begin = 0;      // where the last segment of the word begins
    bool first_capitalised = false;  // "Santa Fe": a break between two such words cuts a name
};

// The stretches of a line between the places where it may break: words, or
// in scripts written without spaces, what ICU's rules take for one.
std::vector<Word> words_of(std::string_view line, std::string_view language) {
    std::vector<Word> words;
    std::size_t spaces = 0;  // after the segment before
    for (const break_points::Stretch& segment : break_points::stretches(line, language)) {
        if (words.empty() || segment.cut_before) {
            const std::string_view text = line.substr(segment.begin, segment.end - segment.begin);
            words.push_back({segment.begin, segment.end, segment.width, words.empty() ? 0 : spaces, segment.begin,
                             break_points::word_shape(text).capitalised});
        } else {
            words.back().last_begin = segment.begin;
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

// What a break before each word costs beyond the width of the widest line: a
// quarter of the limit between two capitalised words, a name ("Santa / Fe").
std::vector<std::size_t> break_costs(std::string_view line, const std::vector<Word>& words, std::size_t max_length) {
    std::vector<std::size_t> costs(words.size(), 0);
    for (std::size_t i = 1; i < words.size(); ++i) {
        const Word& before = words[i - 1];
        const std::string_view last = line.substr(before.last_begin, before.end - before.last_begin);
        const break_points::WordShape shape = break_points::word_shape(last);
        const bool ends = break_points::ends_clause(last) && !shape.initials;
        if (shape.capitalised && !ends && words[i].first_capitalised) costs[i] = max_length / 4;
    }
    return costs;
}

// The width of the widest line that fits the limit when the lines start at
// `starts` (ascending, from 0) plus the costs of the breaks, or nothing when a
// line of several words is over the limit.
std::optional<std::size_t> score(const std::vector<Word>& words, const std::vector<std::size_t>& starts,
                                 const std::vector<std::size_t>& costs, std::size_t max_length) {
    std::size_t widest = 0;
    std::size_t extra = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : words.size();
        std::size_t width = words[starts[k]].width;
        for (std::size_t i = starts[k] + 1; i < end; ++i) width += words[i].gap_before + words[i].width;
        if (width > max_length && end - starts[k] > 1) return std::nullopt;
        if (width <= max_length) widest = std::max(widest, width);
        extra += costs[starts[k]];
    }
    return widest + extra;
}

// With two or three lines, every way to break them is tried: one that cuts no
// name does better than the narrowest lines when it is less than the cost of
// such a cut wider.
void avoid_costly_breaks(std::string_view line, const std::vector<Word>& words, std::size_t max_length,
                         std::vector<std::size_t>& starts) {
    constexpr std::size_t kMostWordsTried = 48;
    if (starts.size() > 3 || words.size() > kMostWordsTried) return;
    const std::vector<std::size_t> costs = break_costs(line, words, max_length);
    if (std::all_of(starts.begin(), starts.end(), [&](std::size_t s) { return costs[s] == 0; })) return;
    std::optional<std::size_t> best = score(words, starts, costs, max_length);
    const auto consider = [&](std::vector<std::size_t> tried) {
        const std::optional<std::size_t> found = score(words, tried, costs, max_length);
        if (found && (!best || *found < *best)) {
            best = found;
            starts = std::move(tried);
        }
    };
    const std::size_t lines = starts.size();
    for (std::size_t first = 1; first < words.size(); ++first) {
        if (lines == 2) consider({0, first});
        for (std::size_t second = first + 1; lines == 3 && second < words.size(); ++second)
            consider({0, first, second});
    }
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
    avoid_costly_breaks(line, words, max_length, starts);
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
    bool first = true;
    for (const std::string_view line : utf8::split(text, '\n')) {
        if (!first) out.push_back('\n');
        first = false;
        if (line.size() > max_length && break_points::display_width(line) > max_length)
            out.append(break_line(line, max_length, language));
        else
            out.append(line);
    }
    return out;
}

}  // namespace layout
