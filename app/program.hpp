// The whole program behind main().
#pragma once

namespace app {

// Returns the exit status.
int run(int argc, char** argv);

}  // namespace app
