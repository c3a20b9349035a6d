#pragma once

// One whole update run, from "Connecting..." to the summary. Update worker thread only.
void run_update();
// The normal end of a run: saves the cache, clears running, sets launch_ready and
// tells the run viewer (ok: the game is up to date).
void finish_run(bool ok);
