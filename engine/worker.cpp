#include "engine/worker.h"

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/shared_state.h"
#include "engine/update_run.h"
#include "plat/time.h"

namespace engine {

namespace {
// Touched only by the UI thread.
std::thread worker_thread;
// Written by start_update and the worker, read by anyone waiting for the run to end.
std::atomic<bool> worker_alive{false};
}  // namespace

bool worker_running() { return worker_alive.load(); }

void start_update(const core::RunContext& context) {
  {
    std::lock_guard<std::mutex> lock(core::state_mutex);
    if (core::shared_state.running) return;
    core::shared_state.running = true;
    core::shared_state.launch_ready = false;
    core::shared_state.release_notes.clear();
    core::shared_state.updates_found = false;
    if (!core::shared_state.feed.empty()) core::shared_state.feed.push_back(core::FeedLine{std::string(), core::FeedColor::Muted});
  }
  core::cancel_requested = false;
  if (worker_thread.joinable()) worker_thread.join();
  worker_alive = true;
  try {
    worker_thread = std::thread(worker_main, std::cref(context));
  } catch (const std::system_error&) {
    // Without a worker no run can end by itself: leave the window usable again.
    worker_alive = false;
    std::lock_guard<std::mutex> lock(core::state_mutex);
    core::shared_state.running = false;
  }
  core::notify_ui();
}

void worker_main(const core::RunContext& context) {
  run_update(context);
  worker_alive = false;
}

void stop_worker(uint32_t timeout_ms) {
  core::cancel_requested = true;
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
