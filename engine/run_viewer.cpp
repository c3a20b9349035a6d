/*
 * Keeps the installed viewer in one atomic pointer and passes each worker request to its callback,
 * treating a callback left null like a missing viewer.
 */
#include "engine/run_viewer.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<const RunViewer*> installed{nullptr};
}  // namespace

void set_run_viewer(const RunViewer* viewer) { installed.store(viewer); }

GameAnswer viewer_ask_game_running() {
  // Loaded once, so that the null tests and the call see the same viewer.
  const RunViewer* viewer = installed.load();
  return viewer && viewer->ask_game_running ? viewer->ask_game_running() : GameAnswer::Cancel;
}

void viewer_run_done(bool success) {
  const RunViewer* viewer = installed.load();
  if (viewer && viewer->run_done) viewer->run_done(success);
}

void viewer_close() {
  const RunViewer* viewer = installed.load();
  if (viewer && viewer->close) viewer->close();
}

}  // namespace engine
