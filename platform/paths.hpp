// The parts of a path, as strings.
#pragma once

#include <string>

namespace platform {

// What follows the last "/" of a path: "Episode1.srt" for "/srv/in/Episode1.srt".
std::string file_name(const std::string& path);

// What comes before the last "/": "/srv/in" for "/srv/in/Episode1.srt", "/" for
// "/Episode1.srt", "." for a bare name.
std::string folder_of(const std::string& path);

}  // namespace platform
