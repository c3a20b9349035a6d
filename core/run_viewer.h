#pragma once
// The calls a run makes to whoever shows it: the updater window, or the console of a run on a
// machine without a display.
#include "core/stop_token.h"

namespace core {

// The player's answer when a file cannot be replaced because the game is running.
enum class GameAnswer { Retry, Cancel };

// Handed to the worker with the run (engine/worker.h) and kept by the one who shows it until
// the last worker has stopped; every call may come from any of the run's threads.
class RunViewer {
 public:
  virtual ~RunViewer() = default;
  // The shared record (core/shared_state.h) has changed: show it again.
  virtual void repaint() = 0;
  // Asks the player to close the game and waits for the answer; a stopped run is answered
  // Cancel.
  virtual GameAnswer ask_game_running(StopToken stop) = 0;
  // The run has ended (success: everything is current); the viewer decides what follows.
  virtual void run_done(bool success) = 0;
  // The run hands over to a newer updater, or the game was started: the viewer closes.
  virtual void close() = 0;
};

}  // namespace core
