// srt-inbox: translates every SubRip file dropped into a folder.
#include "app/program.hpp"

int main(int argc, char** argv) { return app::run(argc, argv); }
