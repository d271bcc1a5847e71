/*
 * Splits and joins paths purely as text, without looking at the disk.
 */
#include "platform/paths.hpp"

namespace platform {

// For a bare name rfind gives npos, and npos + 1 wraps to 0: the whole string is returned.
std::string file_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string path_in(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace platform
