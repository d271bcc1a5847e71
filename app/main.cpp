// srt-inbox: translates every subtitle file (SubRip, WebVTT, ASS/SSA) dropped into a folder.
#include "app/program.hpp"

int main(int argc, char** argv) { return app::run(argc, argv); }
