/*
 * Holds the main window's handle and turns requests into messages to it; the handle is atomic, so
 * threads can read it while it changes.
 */
#include "plat/window_requests.h"

#include "core/shared_state.h"

namespace plat {

std::atomic<WindowHandle> main_window{nullptr};

namespace {

constexpr intptr_t RETRY_ANSWER = 4;

// Loads the handle once, so the test and the post use the same value even if the window is cleared
// meanwhile.
void post_refresh() {
  WindowHandle window = main_window.load();
  if (window) post_window_message(window, MSG_REFRESH, 0, 0);
}

}  // namespace

void set_main_window(WindowHandle window) {
  // Stored before the notice is installed, so the first refresh already finds the window.
  main_window.store(window);
  set_repaint_notice(window ? post_refresh : nullptr);
}

bool ask_game_closed() { return send_window_message(main_window.load(), MSG_GAME_RUNNING, 0, 0) == RETRY_ANSWER; }

void post_run_done(bool success) { post_window_message(main_window.load(), MSG_RUN_DONE, success ? 1 : 0, 0); }

void post_close() { post_window_message(main_window.load(), MSG_CLOSE, 0, 0); }

}  // namespace plat
