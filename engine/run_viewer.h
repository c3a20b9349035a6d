#pragma once
// The worker's requests to whoever shows the run: the updater window, or the console of a
// run on a machine without a display. The app installs its viewer before the first run starts
// and keeps it until the last worker has stopped; the requests come from worker threads.

namespace engine {

// The player's answer when a file cannot be replaced because the game is running.
enum class GameAnswer { Retry, Cancel };

struct RunViewer {
  // Asks the player to close the game and waits for the answer.
  GameAnswer (*ask_game_running)() = nullptr;
  // The run has ended (success: everything is current); the viewer decides what follows.
  void (*run_done)(bool success) = nullptr;
  // The run hands over to a newer updater, or the game was started: the viewer closes.
  void (*close)() = nullptr;
};

// Null uninstalls. The viewer must outlive every request made through it.
void set_run_viewer(const RunViewer* viewer);

// The requests. Without a viewer nobody can be asked, so the question is answered Cancel,
// and the two notices go nowhere.
GameAnswer viewer_ask_game_running();
void viewer_run_done(bool success);
void viewer_close();

}  // namespace engine
