#include "app/window_controller.h"

#include "app/launch_game.h"
#include "app/window_viewer.h"
#include "app/worker.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "engine/self_update.h"
#include "plat/main_window.h"
#include "plat/process.h"
#include "ui/paint.h"
#include "ui/ui_platform.h"

std::function<bool()> stop_question_for_tests;

namespace {

// Written on the UI thread only, when a run has finished.
bool last_run_succeeded = false;

bool confirmed_stop() { return stop_question_for_tests ? stop_question_for_tests() : plat::confirm_stop(); }

// Without a display the run can neither show nor ask anything: it ends as a closed window
// does, the worker getting its grace to stop, as when the loop sees the connection hang up.
void display_lost() {
  stop_worker(1500);
  plat::exit_process(window_exit_code());
}

}  // namespace

void button_action(HitTarget target) {
  const UiSnapshot snap = take_snapshot();
  switch (target) {
    case CheckButton:
      if (!snap.running) start_update();
      break;
    case ActionButton:
      if (snap.running || !(snap.launch_ready || dev_folder)) break;
      if (dev_folder) {
        post_window_close();
      } else {
        launch_game();
      }
      break;
    case CloseBox:
      request_close();
      break;
    case MinimiseBox:
      plat::minimize_window();
      break;
    case NoTarget:
      break;
  }
}

void request_close() {
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    running = shared_state.running;
  }
  // The question is asked without the lock: the worker goes on while it is open.
  if (running && !options.exit_when_done && !confirmed_stop()) return;
  cancel_requested.exchange(true);
  post_window_close();
}

void after_run(bool success) {
  if (success && options.launch && !dev_folder) {
    launch_game();
    return;
  }
  if (options.exit_when_done) post_window_close();
}

void key_command(plat::WindowKey key) {
  switch (key) {
    case plat::WindowKey::Escape:
      request_close();
      break;
    case plat::WindowKey::Enter:
      button_action(ActionButton);
      break;
    case plat::WindowKey::F5:
      button_action(CheckButton);
      break;
  }
}

intptr_t window_message(uint32_t msg, uintptr_t wparam, intptr_t) {
  plat::WindowHandle window = plat::main_window.load();
  switch (msg) {
    case plat::MSG_REFRESH:
      // Cleared first, so that a change made during the paint asks for the next one.
      repaint_pending.exchange(false);
      present(window);
      return 0;
    case plat::MSG_RUN_DONE:
      last_run_succeeded = wparam != 0;
      present(window);
      after_run(wparam != 0);
      return 0;
    case plat::MSG_GAME_RUNNING:
      return game_answer_reply(plat::ask_game_running(window));
    case plat::MSG_CLOSE:
      plat::destroy_window(window);
      return 0;
    default:
      return 0;
  }
}

void scale_changed(const plat::ScaleChange& change) {
  plat::WindowHandle window = plat::main_window.load();
  const WindowSize size = rescale(change.scale);
  if (change.has_position) {
    plat::place_window(window, change.x, change.y, size.width, size.height);
  } else {
    plat::resize_window(window, size.width, size.height);
  }
  present(window);
}

int window_exit_code() {
  if (!options.exit_when_done) return 0;
  return last_run_succeeded || successor_started.load() ? 0 : 1;
}

plat::WindowEvents window_events() {
  plat::WindowEvents events;
  events.pointer_move = pointer_moved;
  events.pointer_leave = pointer_left;
  events.press = pointer_pressed;
  events.release = [](int32_t x, int32_t y) { button_action(pointer_released(x, y)); };
  events.wheel = scroll_feed;
  events.key = key_command;
  events.scale_change = scale_changed;
  events.close_request = request_close;
  events.app_message = window_message;
  events.display_lost = display_lost;
  return events;
}
