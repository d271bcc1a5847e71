// The VTT format: its reading into a Document, and its frame.
#pragma once

#include <string>

#include "subtitles/document.hpp"

namespace subtitles {

// Reads the text (UTF-8) of a VTT file. Throws SubtitleReadError.
Document read_vtt(std::string text, ReadOptions options = {});

}  // namespace subtitles
