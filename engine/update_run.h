#pragma once
// One whole update run, from "Connecting..." to the summary.
#include "core/options.h"
#include "engine/md5_cache.h"

namespace engine {

// One whole update run, from "Connecting..." to the summary, in the game folder and with
// the switches and hosts of context. Update worker thread only.
void run_update(const core::RunContext& context);
// The normal end of a run: saves the run's cache, clears running, sets launch_ready and
// tells the run viewer (ok: the game is up to date).
void finish_run(const core::RunContext& context, Md5Cache& cache, bool ok);

}  // namespace engine
