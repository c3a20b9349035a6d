#pragma once
#include <atomic>

#include "plat/window_channel.h"

namespace plat {

// The window, none until it exists. Written on the UI thread before any worker runs.
extern std::atomic<WindowHandle> main_window;

// Makes window the main_window and sends notify_ui's repaint notices (MSG_REFRESH)
// to it; null leaves the notices going nowhere.
void set_main_window(WindowHandle window);

// The worker's requests to the window. Without a window the posts are dropped and
// ask_game_closed answers false.

// Sends MSG_GAME_RUNNING and waits for the answer; true only for Retry (4).
bool ask_game_closed();
// Posts MSG_RUN_DONE, wParam 1 for success.
void post_run_done(bool success);
// Posts MSG_CLOSE.
void post_close();

// Asked by the window's own thread, so they do not go through the message channel.
// The Yes/No question "An update is in progress. Stop it and close?"; true for Yes.
bool confirm_stop();
void minimize_window();

}  // namespace plat
