#include "subtitles/vtt.hpp"

namespace subtitles {

Document read_vtt(std::string, ReadOptions) { throw SubtitleReadError("format vtt pas encore lu"); }

}  // namespace subtitles
