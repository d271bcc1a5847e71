#include "translation/request_plan.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "layout/formatted.hpp"
#include "layout/line_breaking.hpp"
#include "layout/sentences.hpp"
#include "layout/text_limit.hpp"
#include "server/answer_text.hpp"
#include "utf8/utf8.hpp"

namespace translation {

namespace {

using Count = RequestPlan::Count;

// A place or a count among a file's cues or pieces, which plan_requests has checked to fit.
Count count_of(std::size_t n) { return static_cast<Count>(n); }

// Adds the parts, each with the request it would make; then (finish) the parts whose texts
// are the same share the request of the first of them. A film has many parts: finding the
// same texts by sorting takes 8 bytes a part, where a map of the texts took 56.
class PlanBuilder {
public:
    explicit PlanBuilder(RequestPlan& plan, std::size_t parts) : plan_(plan) {
        plan_.parts.reserve(parts);
        plan_.requests.reserve(parts);
    }

    // `asked`: the request as this part would make it, its `cues` what the part counts for in the progress;
    // its text a lone cue's, or `own` when given.
    void add(RequestPlan::Request asked, RequestPlan::Part part, std::optional<std::string> own = std::nullopt) {
        if (own) {
            asked.text = plan_.joined.emplace_back(std::move(*own));
            own_.resize(plan_.requests.size() + 1, nullptr);
            own_.back() = &plan_.joined.back();
        }
        part.request = count_of(plan_.requests.size());
        plan_.requests.push_back(asked);
        plan_.parts.push_back(part);
    }

    // One request for each text, in the order of their first use: the first part's, which
    // counts the cues of all the parts it serves, and holds tags as letters if any of them does.
    void finish() {
        std::vector<RequestPlan::Request>& requests = plan_.requests;
        std::vector<Count> number;  // of each request kept, its place among them
        const std::vector<Count> first = first_of_same_text(number);
        Count kept = 0;
        for (Count r = 0; r < requests.size(); ++r) {  // requests[r] is still the r-th part's: kept <= r
            if (first[r] == r) {
                number[r] = kept;
                requests[kept++] = requests[r];
            } else {
                RequestPlan::Request& shared = requests[number[first[r]]];
                shared.cues += requests[r].cues;
                shared.tags_are_text = shared.tags_are_text || requests[r].tags_are_text;
                // The text of its own that a request gone made is not kept: a film may repeat a long one.
                if (r < own_.size() && own_[r] != nullptr) std::string().swap(*own_[r]);
            }
            plan_.parts[r].request = number[first[r]];
        }
        requests.resize(kept);
        own_ = {};
    }

private:
    // Of each part's request, the first one asked with the same text. `order` is left as long,
    // for the caller to use again.
    std::vector<Count> first_of_same_text(std::vector<Count>& order) const {
        const std::vector<RequestPlan::Request>& requests = plan_.requests;
        order.resize(requests.size());
        std::iota(order.begin(), order.end(), Count{0});
        std::sort(order.begin(), order.end(), [&requests](Count a, Count b) {
            const int compared = requests[a].text.compare(requests[b].text);
            return compared != 0 ? compared < 0 : a < b;
        });
        std::vector<Count> first(requests.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            const bool same = k > 0 && requests[order[k]].text == requests[order[k - 1]].text;
            first[order[k]] = same ? first[order[k - 1]] : order[k];
        }
        return first;
    }

    RequestPlan& plan_;
    std::vector<std::string*> own_;  // of each request so far, the text of its own in `joined`, if it made one
};

// Whether a text of `length` characters, joined by a space to `next`, stays
// within `limit` (0: none); if so, `length` becomes the joined text's.
bool within_limit(std::size_t& length, std::string_view next, std::size_t limit) {
    const std::size_t joined = length + 1 + layout::text_length(next);
    if (limit != 0 && joined > limit) return false;
    length = joined;
    return true;
}

const markup::Segment& segment_of(const RequestPlan& plan, const RequestPlan::Piece& piece) {
    return plan.markup[piece.cue].segments[piece.segment];
}

// Whether the piece at `i` goes on in the next one: the last segment of a cue
// into the first of the next cue, formatted alike, and the sentence going on.
bool piece_continues(const RequestPlan& plan, const std::vector<subtitles::Subtitle>& cues, std::size_t i) {
    const RequestPlan::Piece& a = plan.pieces[i];
    const RequestPlan::Piece& b = plan.pieces[i + 1];
    const markup::Segment& sa = segment_of(plan, a);
    const markup::Segment& sb = segment_of(plan, b);
    if (b.segment != 0 || a.segment + 1 != plan.markup[a.cue].segments.size() || !sb.dash.empty() ||
        !markup::same_formatting(plan.markup[a.cue], sa, plan.markup[b.cue], sb))
        return false;
    subtitles::Subtitle cue = cues[a.cue];
    subtitles::Subtitle next = cues[b.cue];
    cue.text = sa.text;
    next.text = sb.text;
    return layout::continues_into(cue, next);
}

// Whether a cue of those from `first` on holds what looks like tags as letters.
bool tags_are_text(const std::vector<subtitles::Subtitle>& cues, std::size_t first, std::size_t count) {
    for (std::size_t c = first; c < first + count; ++c)
        if (cues[c].tags_are_text) return true;
    return false;
}

// A cue whose "<" are letters has no markup to take off: its segments are its speakers.
markup::CueMarkup markup_of(const subtitles::Subtitle& cue) {
    return cue.tags_are_text ? markup::speakers_of(cue.text) : markup::take_apart(cue.text);
}

void plan_pieces(const std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout, RequestPlan& plan) {
    for (std::size_t c = 0; c < cues.size(); ++c) {
        plan.markup.push_back(markup_of(cues[c]));
        for (std::size_t s = 0; s < plan.markup.back().segments.size(); ++s) plan.pieces.push_back({c, s});
    }
    PlanBuilder builder(plan, plan.pieces.size());
    for (std::size_t first = 0; first < plan.pieces.size();) {
        std::size_t count = 1;
        std::size_t length = layout::text_length(segment_of(plan, plan.pieces[first]).text);
        while (layout.sentences && count + 1 < layout::kGroupCueLimit && first + count < plan.pieces.size() &&
               piece_continues(plan, cues, first + count - 1) &&
               within_limit(length, segment_of(plan, plan.pieces[first + count]).text, layout.text_limit))
            ++count;
        std::string text = segment_of(plan, plan.pieces[first]).text;
        std::size_t starts = plan.pieces[first].segment == 0;  // cues counted where their first piece is
        for (std::size_t k = first + 1; k < first + count; ++k) {
            text.append(" ").append(segment_of(plan, plan.pieces[k]).text);
            starts += plan.pieces[k].segment == 0;
        }
        const std::size_t first_cue = plan.pieces[first].cue;
        const std::size_t cue_count = plan.pieces[first + count - 1].cue - first_cue + 1;
        const bool unsent = !layout::has_words(markup::remove_tags(text, markup::TagKinds::kept));
        builder.add({{},
                     count_of(first_cue),
                     count_of(cue_count),
                     count_of(starts),
                     unsent,
                     tags_are_text(cues, first_cue, cue_count)},
                    {count_of(first), count_of(count), 0}, std::move(text));
        first += count;
    }
    builder.finish();
}

void apply_to_pieces(const RequestPlan& plan, const std::vector<std::string>& translations,
                     std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout,
                     std::string_view language) {
    std::vector<std::string> answers(plan.pieces.size());
    for (const RequestPlan::Part& part : plan.parts) {
        const RequestPlan::Request& request = plan.requests[part.request];
        const std::string translation =
            request.tags_are_text ? translations[part.request]
                                  : server::clean_text(markup::repair_tags(translations[part.request], request.text));
        if (part.count == 1) {
            answers[part.first_cue] = translation;
            continue;
        }
        std::vector<std::size_t> weights;
        for (std::size_t i = part.first_cue; i < part.first_cue + part.count; ++i)
            weights.push_back(layout::source_length(segment_of(plan, plan.pieces[i]).text));
        std::vector<std::string> shares = layout::share_formatted(translation, weights, language);
        for (std::size_t k = 0; k < part.count; ++k) answers[part.first_cue + k] = std::move(shares[k]);
    }
    std::size_t next = 0;
    for (std::size_t c = 0; c < cues.size(); ++c) {
        std::vector<std::string> texts;
        while (next < plan.pieces.size() && plan.pieces[next].cue == c) texts.push_back(std::move(answers[next++]));
        // A cue's letters that look like tags are no tags to repair.
        cues[c].text = cues[c].tags_are_text
                           ? layout::put_speakers_together(plan.markup[c], texts, layout.max_line_length, language)
                           : layout::put_together(plan.markup[c], texts, layout.max_line_length, language);
    }
}

}  // namespace

RequestPlan plan_requests(const std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout) {
    // A file read holds far fewer cues, and pieces, than a Count can number (its bytes are fewer).
    if (cues.size() > std::numeric_limits<Count>::max())
        throw std::length_error("trop de sous-titres dans un même fichier");
    RequestPlan plan;
    if (layout.keep_formatting) {
        plan_pieces(cues, layout, plan);
        return plan;
    }
    const std::vector<std::size_t> groups =
        layout.sentences ? layout::group_sentences(cues, layout.text_limit) : std::vector<std::size_t>(cues.size(), 1);
    PlanBuilder builder(plan, groups.size());
    std::size_t first = 0;
    for (const std::size_t count : groups) {
        // A cue without a word is not sent (servers refuse an empty text): it stays as it is.
        const bool tags_as_text = tags_are_text(cues, first, count);
        const RequestPlan::Part part{count_of(first), count_of(count), 0};
        if (count == 1) {
            builder.add({cues[first].text, part.first_cue, 1, 1, !layout::has_words(cues[first].text), tags_as_text},
                        part);
        } else {
            std::string text = layout::join_texts(cues, first, count);
            const bool unsent = !layout::has_words(text);
            builder.add({{}, part.first_cue, part.count, part.count, unsent, tags_as_text}, part, std::move(text));
        }
        first += count;
    }
    builder.finish();
    return plan;
}

namespace {

// `to_take`: the translations themselves, when each may be taken at its last use, or null.
void put_translations(const RequestPlan& plan, const std::vector<std::string>& translations,
                      std::vector<std::string>* to_take, std::vector<subtitles::Subtitle>& cues,
                      const layout::TextLayout& layout, std::string_view language) {
    if (layout.keep_formatting) {
        apply_to_pieces(plan, translations, cues, layout, language);
        return;
    }
    std::vector<std::size_t> uses(to_take != nullptr ? translations.size() : 0);  // the parts left of each
    if (to_take != nullptr)
        for (const RequestPlan::Part& part : plan.parts) ++uses[part.request];
    for (const RequestPlan::Part& part : plan.parts) {
        const std::string& translation = translations[part.request];
        const bool last_use = to_take != nullptr && --uses[part.request] == 0;
        if (part.count == 1) {
            if (last_use)
                cues[part.first_cue].text = std::move((*to_take)[part.request]);
            else
                cues[part.first_cue].text = translation;
            continue;
        }
        std::vector<std::size_t> weights;
        for (std::size_t i = part.first_cue; i < part.first_cue + part.count; ++i)
            weights.push_back(layout::source_length(cues[i].text));
        std::vector<std::string> shares = layout::share_translation(translation, weights, language);
        for (std::size_t k = 0; k < part.count; ++k) cues[part.first_cue + k].text = std::move(shares[k]);
    }
    break_long_lines(cues, layout, language);
}

}  // namespace

void break_long_lines(std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout,
                      std::string_view language) {
    if (layout.max_line_length == 0) return;
    for (subtitles::Subtitle& cue : cues)
        if (cue.text.size() > layout.max_line_length)
            cue.text = layout::break_lines_over_markup(cue.text, layout.max_line_length, language);
}

bool parts_are_lone_cues(const RequestPlan& plan, const layout::TextLayout& layout) {
    return !layout.keep_formatting && std::all_of(plan.parts.begin(), plan.parts.end(),
                                                  [](const RequestPlan::Part& part) { return part.count == 1; });
}

void apply_translations(const RequestPlan& plan, const std::vector<std::string>& translations,
                        std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout,
                        std::string_view language) {
    put_translations(plan, translations, nullptr, cues, layout, language);
}

void apply_translations(const RequestPlan& plan, std::vector<std::string>&& translations,
                        std::vector<subtitles::Subtitle>& cues, const layout::TextLayout& layout,
                        std::string_view language) {
    put_translations(plan, translations, &translations, cues, layout, language);
}

}  // namespace translation
