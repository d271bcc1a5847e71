// The statuses the program ends with.
#pragma once

namespace app {

constexpr int kExitOk = 0;            // help shown, or stopped by an interrupt
constexpr int kExitCannotWatch = 1;   // the watch folder cannot be watched
constexpr int kExitUsage = 2;         // the command line is wrong

}  // namespace app
