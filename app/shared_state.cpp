/*
 * Holds the state the window paints from. Each setter changes its field under the mutex, releases
 * it and then calls notify_ui, which posts one refresh message and no more until the flag is
 * cleared.
 */
#include "app/shared_state.h"

#include <algorithm>

SharedState shared_state;
std::mutex state_mutex;
std::atomic<bool> cancel_requested{false};
std::atomic<bool> repaint_pending{false};
std::atomic<plat::WindowHandle> main_window{nullptr};

void notify_ui() {
  // Of ten changes before a repaint, the first posts and nine return here.
  if (repaint_pending.exchange(true)) return;
  plat::WindowHandle window = main_window.load();
  if (window) plat::post_window_message(window, plat::MSG_REFRESH, 0, 0);
}

void set_status(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (shared_state.status == text) return;
    shared_state.status = text;
  }
  notify_ui();
}

void set_detail(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    shared_state.detail = text;
  }
  notify_ui();
}

void set_progress(int32_t percent) {
  // 120 is stored as 100 and -5 as 0, before the comparison that drops repeats.
  percent = std::clamp(percent, 0, 100);
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (shared_state.progress == percent) return;
    shared_state.progress = percent;
  }
  notify_ui();
}
