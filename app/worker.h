#pragma once
#include <atomic>
#include <cstdint>

// True from start_update until the worker's run_update has returned.
extern std::atomic<bool> worker_alive;

// Starts a run on a new worker thread unless one is running. UI thread only.
void start_update();
// The worker thread's body.
void worker_main();
// Asks the run to stop, waits up to timeout_ms for the worker (joined if it ended,
// otherwise left running), then closes the session log. UI thread only.
void stop_worker(uint32_t timeout_ms);
