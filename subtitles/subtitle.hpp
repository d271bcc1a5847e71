// One cue of a subtitle file, as the translation sees it.
#pragma once

#include <string>

#include "subtitles/short_text.hpp"

namespace subtitles {

// A film has many cues: their labels are held in the record itself when short, as they
// mostly are (a cue number of up to 13 digits, a timing line of up to 31 bytes: a canonical
// one is 29, a voice or style of up to 11), sized so that the record takes 96 bytes.
struct Subtitle {
    ShortText<15> index;      // the cue number exactly as written ("007" stays "007"); in WebVTT and ASS, its rank
    ShortText<33> timestamp;  // the timing line exactly as written; in WebVTT and ASS, in canonical SubRip form
    std::string text;         // the cue text, its lines joined with single spaces (or LF, when read so)
    // Who speaks or how the text is shown: an ASS style, a WebVTT voice; "" in SubRip.
    // Sentences are only joined over cues of one voice.
    ShortText<13> voice = {};
    // The text holds "<" as a letter (a WebVTT "&lt;", any "<" in ASS): what looks
    // like a tag in its translation may be its text, and stays there.
    bool tags_are_text = false;
    // Never joined into one sentence with another cue: an ASS line with an Effect
    // (a karaoke syllable, a banner), which is shown alone however it reads.
    bool stands_alone = false;
    // Written back as read, never sent: an ASS line that a karaoke templater made
    // or reads (Effect "fx", "template", "code", "mixin"), or of a style left out.
    bool kept = false;

    bool operator==(const Subtitle&) const = default;
};

}  // namespace subtitles
