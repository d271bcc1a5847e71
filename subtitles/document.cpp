/*
 * Chooses a reader by format, while writing goes straight to the document's own frame, so that the
 * format matters only when a file is read.
 */
#include "subtitles/document.hpp"

#include <utility>

#include "subtitles/ass.hpp"
#include "subtitles/srt_reader.hpp"
#include "subtitles/vtt.hpp"

namespace subtitles {

Document read_document(Format format, std::string text, ReadOptions options) {
    check_utf8(text, options);
    // Set only after check_utf8 has returned, so the readers are told of a check already made.
    options.checked_utf8 = true;
    switch (format) {
        case Format::vtt:
            return read_vtt(std::move(text), options);
        case Format::ass:
            return read_ass(std::move(text), options);
        case Format::srt:
            // Leaves the switch for the return below it.
            break;
    }
    return parse_srt_text(std::move(text), options);
}

std::string write_document(const Document& document, const std::vector<Subtitle>& cues) {
    return document.frame->write(cues);
}

void write_document_to(const Document& document, const std::vector<Subtitle>& cues, const TextSink& sink) {
    document.frame->write_to(cues, sink);
}

}  // namespace subtitles
