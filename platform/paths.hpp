// The parts of a path, as strings.
#pragma once

#include <string>

namespace platform {

// What follows the last "/" of a path: "Episode1.srt" for "/srv/in/Episode1.srt".
std::string file_name(const std::string& path);

// What comes before the last "/": "/srv/in" for "/srv/in/Episode1.srt", "/" for
// "/Episode1.srt", "." for a bare name.
std::string folder_of(const std::string& path);

// The path of `name` in `folder`: "/srv/in/Episode1.srt" for "/srv/in" or
// "/srv/in/" and "Episode1.srt"; the name alone when the folder is empty.
std::string path_in(const std::string& folder, const std::string& name);

}  // namespace platform
