#pragma once
// The run viewer of a run on a machine without a display, and the wait for its end.
#include "core/run_viewer.h"

namespace app {

// Nobody can be asked, so the game-running question is answered Cancel with
// GAME_RUNNING_HEADLESS in the feed; nothing is painted; the end of the run is handed to
// wait_for_console_run.
core::RunViewer& console_viewer();

// Waits on the UI thread until the run has ended: true when it succeeded or handed over to a
// newer updater (which carries on with the run), false when it failed or its worker ended
// without a word (or never started).
bool wait_for_console_run();

}  // namespace app
