// The WebVTT format: its reading into a Document, and its frame.
#pragma once

#include <string>

#include "subtitles/model.hpp"

namespace subtitles {

// Reads the text (UTF-8, a byte-order mark allowed) of a WebVTT file: a unit per
// run of lines of a cue that carry the same wrappers, their markup taken off
// (see vtt_cue_text.hpp). Blocks that are not cues stay in the frame byte for
// byte; the first line of text of a cue whose timing line is refused goes in
// `first_untaken`. Read leniently, timestamps may lack their milliseconds, have
// fewer digits of them or a comma before them. Throws SubtitleReadError when
// the text is not UTF-8 or its first line is not "WEBVTT" (alone or followed by
// a space or a tab and text).
Document read_vtt(std::string text, ReadOptions options = {});

}  // namespace subtitles
