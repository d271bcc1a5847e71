#include "translation/request_plan.hpp"

#include <string_view>
#include <unordered_map>

#include "translation/line_breaking.hpp"
#include "translation/sentences.hpp"

namespace translation {

RequestPlan plan_requests(const std::vector<subtitles::Subtitle>& cues, const TextLayout& layout) {
    const std::vector<std::size_t> groups =
        layout.sentences ? group_sentences(cues) : std::vector<std::size_t>(cues.size(), 1);
    RequestPlan plan;
    plan.parts.reserve(groups.size());
    plan.requests.reserve(groups.size());                     // never moved, so the views below stay good
    std::unordered_map<std::string_view, std::size_t> known;  // the requests' texts
    std::size_t first = 0;
    for (const std::size_t count : groups) {
        std::string text = count == 1 ? cues[first].text : join_texts(cues, first, count);
        std::size_t request = plan.requests.size();
        if (const auto found = known.find(text); found != known.end()) {
            request = found->second;
        } else {
            plan.requests.push_back({std::move(text), first, count, 0});
            known.emplace(plan.requests.back().text, request);
        }
        plan.requests[request].cues += count;
        plan.parts.push_back({first, count, request});
        first += count;
    }
    return plan;
}

void apply_translations(const RequestPlan& plan, const std::vector<std::string>& translations,
                        std::vector<subtitles::Subtitle>& cues, const TextLayout& layout, std::string_view language) {
    for (const RequestPlan::Part& part : plan.parts) {
        const std::string& translation = translations[part.request];
        if (part.count == 1) {
            cues[part.first_cue].text = translation;
            continue;
        }
        std::vector<std::size_t> weights;
        for (std::size_t i = part.first_cue; i < part.first_cue + part.count; ++i)
            weights.push_back(source_length(cues[i].text));
        std::vector<std::string> shares = share_translation(translation, weights, language);
        for (std::size_t k = 0; k < part.count; ++k) cues[part.first_cue + k].text = std::move(shares[k]);
    }
    if (layout.max_line_length == 0) return;
    for (subtitles::Subtitle& cue : cues)
        if (cue.text.size() > layout.max_line_length)
            cue.text = break_lines(cue.text, layout.max_line_length, language);
}

}  // namespace translation
