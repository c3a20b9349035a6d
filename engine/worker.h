#pragma once
// The update worker: one thread at a time, owned by this file, running run_update.
#include <cstdint>

#include "core/options.h"
#include "core/run_viewer.h"

namespace engine {

// True from start_update until the worker's run_update has returned. Any thread.
bool worker_running();

// Starts a run of context on a new worker thread unless one is running, shown by viewer:
// the run's questions and notices go to it, and its stop request is this file's (see
// request_stop). UI thread only; viewer must outlive the worker (a worker left running at
// shutdown ends with the process).
void start_update(const core::RunContext& context, core::RunViewer& viewer);
// Asks the run under way to stop (the window's Cancel, its closing). Any thread.
void request_stop();
// True once the run under way was asked to stop; cleared as a run starts.
bool stop_requested();
// Asks the run to stop, waits up to timeout_ms for the worker (joined if it ended,
// otherwise left running), then closes the session log. UI thread only.
void stop_worker(uint32_t timeout_ms);

}  // namespace engine
