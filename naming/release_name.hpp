// What media servers read at the end of a subtitle's name: its language and flags.
#pragma once

#include <string>
#include <string_view>

namespace naming {

// A subtitle's name (without ".srt") cut before its trailing tokens.
struct ReleaseName {
    std::string title;  // the name without its trailing language and flag tokens
    std::string flags;  // the flags found there, each with its dot, in their order: ".sdh.forced"
};

// Takes off the end of `name` the dot-separated tokens that are a code or a name
// of `source_lang` ("en", "eng", "english" for "en" or "en-US", in any case) or
// one of the flags "forced", "sdh", "hi", "cc" and "default", as long as they
// come last: "Movie (2019).en.forced" gives "Movie (2019)" and ".forced". A
// language token may bear a region ("en-US", "en_GB", "es-419"). The first
// token always stays, so that a title is never empty, and the dots before it
// go, so that an output is not a hidden file (".en.forced" gives "en").
ReleaseName split_release_name(std::string_view name, std::string_view source_lang);

// The language that `name` (without ".srt") carries at its end, before any flags,
// when it is another than `source_lang`: "fr" for "Zorro.fr.forced" translating
// from "en"; "" when its last tokens name no language, or `source_lang`. A
// language is one of the table's codes or names, alone or with a region
// ("pt-BR"), written in lower case up to its region or script ("fr", "pt-BR",
// "zh-Hant", "german": "It", "No" and "German" are a title's words); a flag that
// is also a code ("hi") counts as a flag, and the first token is never a
// language ("Fr.srt" is a title).
std::string foreign_language(std::string_view name, std::string_view source_lang);

}  // namespace naming
