// The statuses the program ends with.
#pragma once

namespace app {

constexpr int kExitOk = 0;       // help shown, or stopped by a signal
constexpr int kExitFailure = 1;  // the watch folder cannot be watched, or no longer; or an unexpected error
constexpr int kExitUsage = 2;    // the command line is wrong

}  // namespace app
