#include "subtitles/srt_writer.hpp"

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

class SrtFrame : public Frame {
public:
    std::string write(const std::vector<Subtitle>& cues) const override { return format_srt(cues); }
    bool timing_lines_start_cues() const override { return true; }
};

}  // namespace

std::shared_ptr<const Frame> srt_frame() {
    static const auto frame = std::make_shared<const SrtFrame>();
    return frame;
}

}  // namespace subtitles
