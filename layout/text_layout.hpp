// How the cues' texts are sent and laid out: what the command line asks of the layout.
#pragma once

#include <cstddef>

namespace layout {

// How the cues' texts are cut into requests, and laid out once translated.
struct TextLayout {
    bool sentences = false;           // a sentence spread over several cues goes as one request
    std::size_t max_line_length = 0;  // wider lines are broken where break_lines may; 0: lines as translated
    bool keep_formatting = false;     // tags, {\...} blocks and speaker lines kept (see formatting.hpp)
    // The server's longest text, in characters: no sentence is joined past it. 0: none known.
    std::size_t text_limit = 0;
};

}  // namespace layout
