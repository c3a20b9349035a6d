#include "app/run_end.h"

#include <atomic>

#include "app/usage.h"
#include "core/log.h"
#include "core/shared_state.h"
#include "core/strings.h"
#include "engine/self_update.h"
#include "engine/worker.h"

namespace app {

namespace {

std::atomic<plat::StopSignal> stop_seen{plat::StopSignal::None};
// Set on the UI thread once the window exists; read by the thread that sees the requests.
std::atomic<core::RunViewer*> window_viewer{nullptr};
// A request that came once the run had ended.
std::atomic<bool> stop_after_end{false};

const char* stop_name(plat::StopSignal signal) {
  switch (signal) {
    case plat::StopSignal::Interrupt:
      return "Ctrl-C";
    case plat::StopSignal::Terminate:
      return "SIGTERM";
    case plat::StopSignal::Hangup:
      return "SIGHUP (the terminal closed)";
    case plat::StopSignal::ConsoleClosed:
      return "the console closing";
    case plat::StopSignal::None:
      break;
  }
  return "a request";
}

// True when every run started so far has reached its end: no run is there to stop.
bool no_run_under_way() {
  std::lock_guard<std::mutex> lock(core::state_mutex);
  return !core::shared_state.running && core::shared_state.runs_ended > 0;
}

void stop_requested(plat::StopSignal signal) {
  // The successor writes the rest of this run's output, and stops as this process would.
  if (engine::successor_started()) {
    stop_seen = signal;
    engine::pass_stop_to_successor();
    return;
  }
  // The run's result stands: only the window, if one is open, still has to close.
  if (no_run_under_way()) {
    stop_after_end = true;
    if (core::RunViewer* viewer = window_viewer.load()) viewer->close();
    return;
  }
  stop_seen = signal;
  engine::request_stop();
  core::log_line(std::string("Stopped by ") + stop_name(signal) + " - files downloaded so far are kept for the next run",
                 core::FeedColor::Bad);
  if (core::RunViewer* viewer = window_viewer.load()) viewer->close();
}

}  // namespace

void watch_for_stop_requests() { plat::watch_stop_signals(stop_requested); }

void close_on_stop_request(core::RunViewer& viewer) { window_viewer = &viewer; }

plat::StopSignal stop_request_seen() { return stop_seen.load(); }

bool stop_request_after_end_seen() { return stop_after_end.load(); }

int console_exit_code(bool succeeded) {
  if (stop_request_seen() != plat::StopSignal::None) return EXIT_STOPPED;
  if (succeeded || engine::successor_started()) return EXIT_DONE;
  std::lock_guard<std::mutex> lock(core::state_mutex);
  return core::shared_state.updates_found ? EXIT_UPDATES_AVAILABLE : EXIT_PROBLEMS;
}

std::string result_name(int code, Ending how) {
  if (how == Ending::Stopped) return "stopped";
  if (how == Ending::Cancelled) return "cancelled";
  if (code == EXIT_DONE) return "succeeded";
  return code == EXIT_UPDATES_AVAILABLE ? "updates_available" : "problems";
}

std::string closing_line(int code, Ending how) {
  std::string what;
  switch (how) {
    case Ending::Finished:
      what = "finished";
      break;
    case Ending::Closed:
      what = "closed (the window, after the run)";
      break;
    case Ending::Cancelled:
      what = "cancelled (the window closed during the run)";
      break;
    case Ending::Stopped:
      what = std::string("stopped by ") + stop_name(stop_request_seen());
      break;
  }
  return core::string_printf("Exit code %d - %s", code, what.c_str());
}

}  // namespace app
