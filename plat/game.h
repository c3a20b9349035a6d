#pragma once

namespace plat {

// True when the game runs from this game folder (or one of its name cannot be inspected).
bool game_running();
// Asks the window the game-running question and waits; true for Retry.
bool ask_game_closed();
bool confirm_stop();
void minimize_window();
void post_run_done(bool success);
void post_close();

}  // namespace plat
