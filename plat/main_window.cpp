/*
 * Routes core's repaint notices to the window as posted messages.
 */
#include "plat/main_window.h"

#include "core/shared_state.h"

namespace plat {

std::atomic<WindowHandle> main_window{nullptr};

namespace {

void post_refresh() {
  // One load, so the handle tested is the one posted to.
  WindowHandle window = main_window.load();
  if (window) post_window_message(window, MSG_REFRESH, 0, 0);
}

}  // namespace

void set_main_window(WindowHandle window) {
  main_window.store(window);
  core::set_repaint_notice(window ? post_refresh : nullptr);
}

}  // namespace plat
