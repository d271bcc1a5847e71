// The whole program behind main().
#pragma once

namespace app {

// Returns the exit status. Throws nothing: an unexpected error is one line on
// standard error and status 1.
int run(int argc, char** argv);

}  // namespace app
