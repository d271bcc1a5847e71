// One cue of a SubRip file, as read from disk and written back.
#pragma once

#include <string>

namespace subtitles {

struct Subtitle {
    std::string index;      // the cue number exactly as written ("007" stays "007")
    std::string timestamp;  // the timing line exactly as written
    std::string text;       // the cue text, its lines joined with single spaces (or LF, when read so)

    bool operator==(const Subtitle&) const = default;
};

}  // namespace subtitles
