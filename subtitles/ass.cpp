#include "subtitles/ass.hpp"

namespace subtitles {

Document read_ass(std::string, ReadOptions) { throw SubtitleReadError("format ass pas encore lu"); }

}  // namespace subtitles
