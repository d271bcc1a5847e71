// A subtitle file read and written in its format: the reader or writer chosen
// by the format, over the model that every reader gives (model.hpp).
#pragma once

#include <string>
#include <vector>

#include "subtitles/model.hpp"

namespace subtitles {

// Reads a file's text, in UTF-8, in its format, after check_utf8: the readers
// behind it take well-formed UTF-8. Throws SubtitleReadError.
Document read_document(Format format, std::string text, ReadOptions options = {});

// The file's text with these cues in it (see Frame::write), whole or in pieces.
std::string write_document(const Document& document, const std::vector<Subtitle>& cues);
void write_document_to(const Document& document, const std::vector<Subtitle>& cues, const TextSink& sink);

}  // namespace subtitles
