#include "engine/worker.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/shared_state.h"
#include "engine/update_run.h"
#include "engine/worker_testing.h"
#include "plat/time.h"

namespace engine {

namespace {
// Touched only by the UI thread.
std::thread worker_thread;
// The run's own copy of its context, with its stop token and viewer: written by start_update
// before the thread starts, then read by the run alone.
core::RunContext run_context;
// Written by start_update and the worker, read by anyone waiting for the run to end.
std::atomic<bool> worker_alive{false};
// The request to stop the run under way, seen by the run through run_context.stop.
std::atomic<bool> stop_flag{false};

void worker_main() {
  run_update(run_context);
  worker_alive = false;
}
}  // namespace

bool worker_running() { return worker_alive.load(); }

void start_update(const core::RunContext& context, core::RunViewer& viewer) {
  {
    std::lock_guard<std::mutex> lock(core::state_mutex);
    if (core::shared_state.running) return;
    core::shared_state.running = true;
    core::shared_state.launch_ready = false;
    core::shared_state.release_notes.clear();
    core::shared_state.updates_found = false;
    core::shared_state.counts = core::RunCounts{};
    if (!core::shared_state.feed.empty()) core::shared_state.feed.push_back(core::FeedLine{std::string(), core::FeedColor::Muted});
  }
  stop_flag = false;
  if (worker_thread.joinable()) worker_thread.join();
  run_context = context;
  run_context.stop = core::StopToken(stop_flag);
  run_context.viewer = &viewer;
  worker_alive = true;
  try {
    worker_thread = std::thread(worker_main);
  } catch (const std::system_error&) {
    // Without a worker no run can end by itself: leave the window usable again.
    worker_alive = false;
    std::lock_guard<std::mutex> lock(core::state_mutex);
    core::shared_state.running = false;
  }
  core::notify_ui();
}

void request_stop() { stop_flag = true; }

bool stop_requested() { return stop_flag.load(); }

void clear_stop_request_for_testing() { stop_flag = false; }

void stop_worker(uint32_t timeout_ms) {
  request_stop();
  if (worker_thread.joinable()) {
    uint64_t start = plat::tick_ms();
    while (worker_alive && plat::tick_ms() < start + timeout_ms) plat::sleep_ms(20);
    if (worker_alive) {
      worker_thread.detach();
    } else {
      worker_thread.join();
    }
  }
  core::close_session_log();
}

}  // namespace engine
