// Requests per film with and without --sentences, and the share of them that
// end in the middle of a sentence. Only the planning is run: no server needed.
//   request_count FILE.srt...
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "layout/sentences.hpp"
#include "markup/tags.hpp"
#include "platform/regular_file.hpp"
#include "subtitles/srt_reader.hpp"
#include "translation/job.hpp"
#include "translation/request_plan.hpp"

namespace {

struct Count {
    std::size_t requests = 0;
    std::size_t mid_sentence = 0;
};

// Counts the requests of one way of sending. With `once` it walks the distinct texts; without it,
// the parts, each of which names its text by index, so a text shared by three parts counts three
// times.
Count count(const std::vector<subtitles::Subtitle>& cues, bool sentences, bool once) {
    const translation::RequestPlan plan = translation::plan_requests(cues, {sentences, 0});
    Count c;
    // A text that shows nothing is not sent.
    if (once) {
        for (const auto& request : plan.requests) {
            if (request.unsent) continue;
            c.mid_sentence += layout::ends_sentence(request.text) ? 0 : 1;
            ++c.requests;
        }
    } else {
        for (const auto& part : plan.parts) {
            const auto& request = plan.requests[part.request];
            if (request.unsent) continue;
            c.mid_sentence += layout::ends_sentence(request.text) ? 0 : 1;
            ++c.requests;
        }
    }
    return c;
}

// Why the groups of --sentences that end mid-sentence end there.
struct Reasons {
    std::size_t limit = 0, dash = 0, pause = 0, blank = 0, last = 0;
};

// Tags come off first, so a cue holding nothing but an empty italic pair is blank, as is an empty
// text.
bool blank(const std::string& text) { return markup::remove_tags(text).find_first_not_of(" \t") == std::string::npos; }

// Puts each group that ends mid-sentence under one reason: the first test that holds wins, so a
// blank cue before a dash counts as a dash.
void add_reasons(const std::vector<subtitles::Subtitle>& cues, Reasons& r) {
    std::size_t first = 0;
    for (const std::size_t count : layout::group_sentences(cues)) {
        // Groups are runs of consecutive cues given by their lengths: lengths 2 and 3 end at cues
        // 1 and 4. After the next line `first` is the cue that follows the group.
        const std::size_t end = first + count - 1;
        first += count;
        if (layout::ends_sentence(cues[end].text)) continue;
        // Has to come before the other tests, which read cues[first]: after the last group there
        // is no such cue.
        if (first == cues.size()) {
            ++r.last;
        } else if (layout::continues_into(cues[end], cues[first])) {
            // The next cue would have carried the sentence on, so only the limit on the group's
            // length can have ended it.
            ++r.limit;
        } else if (layout::begins_with_dash(cues[first].text)) {
            ++r.dash;
        } else if (blank(cues[end].text) || blank(cues[first].text)) {
            ++r.blank;
        } else {
            ++r.pause;
        }
    }
}

// 100.0 comes first so that the whole sum is done in double; a file without requests gives 0.
double percent(std::size_t part, std::size_t whole) { return whole == 0 ? 0 : 100.0 * part / whole; }

// Taken by reference to an array of four, which keeps the length that the loop over the cells
// needs.
void row(const char* name, std::size_t cues, const Count (&c)[4]) {
    std::printf("| %s | %zu |", name, cues);
    for (const Count& x : c) std::printf(" %zu (%.0f %%) |", x.requests, percent(x.mid_sentence, x.requests));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::printf(
        "| film | cues | cue by cue | each text once (default) | --sentences, every group sent | "
        "--sentences, each text once |\n|---|---|---|---|---|---|\n");
    std::size_t all_cues = 0;
    Count total[4];
    Reasons reasons;
    for (int i = 1; i < argc; ++i) {
        try {
            const auto cues = subtitles::parse_srt_text(
                                  platform::read_regular_file(argv[i], translation::kMaxSubtitleFileBytes).bytes)
                                  .subtitles;
            // In the order of the table's columns; `total` is added up by the same index.
            const Count c[4] = {count(cues, false, false), count(cues, false, true), count(cues, true, false),
                                count(cues, true, true)};
            std::string name = argv[i];
            // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole
            // name.
            name = name.substr(name.rfind('/') + 1);
            row(name.c_str(), cues.size(), c);
            all_cues += cues.size();
            // Groups the cues anew and includes groups whose text is not sent, so the reasons need
            // not add up to the table's mid-sentence counts.
            add_reasons(cues, reasons);
            for (int k = 0; k < 4; ++k) {
                total[k].requests += c[k].requests;
                total[k].mid_sentence += c[k].mid_sentence;
            }
        } catch (const std::exception& e) {
            // One unreadable file ends the run here: the rows already printed stay, but no totals
            // follow.
            std::fprintf(stderr, "%s : %s\n", argv[i], e.what());
            return 1;
        }
    }
    row("all", all_cues, total);
    std::printf("\nEach cell: requests (share of them that end in the middle of a sentence).\n");
    std::printf(
        "With --sentences, groups that still end mid-sentence: %zu at the three-cue limit, %zu before a "
        "dash, %zu before a pause over 2 s (or an unreadable timing line), %zu beside a blank cue, %zu at "
        "the end of the file.\n",
        reasons.limit, reasons.dash, reasons.pause, reasons.blank, reasons.last);
}
