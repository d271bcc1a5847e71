// The ASS format: its reading into a Document, and its frame.
#pragma once

#include <string>

#include "subtitles/model.hpp"

namespace subtitles {

// Reads the text (UTF-8) of a ASS file. Throws SubtitleReadError.
Document read_ass(std::string text, ReadOptions options = {});

}  // namespace subtitles
