#pragma once
// How the program's run came to its end: requests to stop from outside (Ctrl-C, SIGTERM, a
// closed console), the exit code, and the session log's last line.
#include <string>

#include "core/run_viewer.h"
#include "plat/stop_signals.h"

namespace app {

enum class Ending {
  Finished,   // the run ended and the updater closed by itself (console, --exit-when-done, --launch)
  Closed,     // the player closed the window after the run
  Cancelled,  // the window was closed during a run
  Stopped,    // a request from outside: Ctrl-C, SIGTERM, SIGHUP, a closed console
};

// From now on a request to stop from outside ends the run as Cancel does: the run is
// cancelled (downloads keep what they have for the next run), the feed says why, and the
// window closes; while a successor is waited for, it is passed on to it instead.
void watch_for_stop_requests();
// The window's viewer, closed by such a request from now on (none until the window exists,
// and none for a console run, which ends with its worker).
void close_on_stop_request(core::RunViewer& viewer);
// The first request to stop that came from outside while a run was under way (or before
// the first began), or None. One that came after the run's end is not a stop: the run's
// result and its log stand, and the program just ends.
plat::StopSignal stop_request_seen();
// True once such a request came after the run's end.
bool stop_request_after_end_seen();

// The exit code of the console run: EXIT_STOPPED after a request from outside, 0 when it
// succeeded or handed over to a newer updater, EXIT_UPDATES_AVAILABLE for a check-only run
// that found updates, EXIT_PROBLEMS otherwise.
int console_exit_code(bool succeeded);
// The result named in the JSON stream's end object: "succeeded", "problems",
// "updates_available", "cancelled" or "stopped".
std::string result_name(int code, Ending how);
// "Exit code 0 - finished", the session log's last line.
std::string closing_line(int code, Ending how);

}  // namespace app
