// Writes cue lists as SubRip files, atomically.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "subtitles/subtitle.hpp"

namespace subtitles {

class SrtWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The SubRip text of a cue list: index, timing line, text and a blank line per
// cue, LF line ends, no byte-order mark. An empty list gives an empty string.
std::string format_srt(const std::vector<Subtitle>& subtitles);

// Writes the list to `output_file_path`, replacing any file of that name. The
// data goes to a hidden temporary file beside it, which is flushed to disk and
// then renamed over the final name: a reader never sees a half-written file,
// and a failure (throws SrtWriteError) leaves any earlier file untouched.
void write_srt(const std::vector<Subtitle>& subtitles, const std::string& output_file_path);

// Removes the temporary file of a write in progress, if any. For a process that
// is about to end without waiting for the writing thread.
void remove_unfinished_output() noexcept;

}  // namespace subtitles
