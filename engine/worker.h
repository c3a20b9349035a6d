#pragma once
#include <cstdint>

#include "core/options.h"

namespace engine {

// The update worker: one thread at a time, owned by this file, running run_update.

// True from start_update until the worker's run_update has returned. Any thread.
bool worker_running();

// Starts a run in context on a new worker thread unless one is running. UI thread only;
// the worker keeps a reference to context, which must outlive it (a worker left running
// at shutdown ends with the process).
void start_update(const core::RunContext& context);
// The worker thread's body.
void worker_main(const core::RunContext& context);
// Asks the run to stop, waits up to timeout_ms for the worker (joined if it ended,
// otherwise left running), then closes the session log. UI thread only.
void stop_worker(uint32_t timeout_ms);

}  // namespace engine
