#pragma once
// The program after the platform's entry point: the run with a window or without one.

namespace app {

// The program after the platform's entry point: arguments and paths, one updater per game
// folder, the session log, the window and its runs, and the end of the process.
int app_main();

}  // namespace app
