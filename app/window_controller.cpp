#include "app/window_controller.h"

#include "app/launch_game.h"
#include "app/usage.h"
#include "core/shared_state.h"
#include "engine/self_update.h"
#include "engine/worker.h"
#include "plat/process.h"
#include "ui/paint.h"
#include "ui/run_progress.h"
#include "ui/ui_platform.h"

namespace app {

namespace {

void show_progress(const UpdaterWindow& window, plat::WindowHandle handle) {
  ui::show_run_progress(handle, ui::current_run_progress(window.last_run_end == RunEnd::Problems));
}

bool confirmed_stop(const UpdaterWindow& window) {
  return window.stop_question ? window.stop_question() : ui::confirm_stop(window.handle);
}

// Without a display the run can neither show nor ask anything: it ends as a closed window
// does, the worker getting its grace to stop, as when the loop sees the connection hang up.
// The window whose display went away: the system's handler takes no argument.
const UpdaterWindow* display_window = nullptr;

void display_lost() {
  engine::stop_worker(1500);
  plat::exit_process(display_window ? window_exit_code(*display_window) : 0);
}

}  // namespace

void button_action(UpdaterWindow& window, ui::HitTarget target) {
  const ui::UiSnapshot snap = ui::take_snapshot();
  if (!ui::button_enabled(target, snap, window.ui.dev_folder)) return;
  switch (target) {
    case ui::CheckButton:
      engine::start_update(window.context, window.viewer);
      break;
    case ui::ActionButton:
      if (window.ui.dev_folder) {
        window.viewer.close();
      } else {
        launch_game(window.context, window.viewer);
      }
      break;
    case ui::CloseBox:
      request_close(window);
      break;
    case ui::MinimiseBox:
      ui::minimize_window(window.handle);
      break;
    case ui::NoTarget:
      break;
  }
}

void request_close(UpdaterWindow& window) {
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(core::state_mutex);
    running = core::shared_state.running;
  }
  // The question is asked without the lock: the worker goes on while it is open.
  if (running && !window.context.options.exit_when_done && !confirmed_stop(window)) return;
  engine::request_stop();
  window.viewer.close();
}

void after_run(UpdaterWindow& window, bool success) {
  const core::Options& options = window.context.options;
  if (success && options.launch && !window.ui.dev_folder) {
    launch_game(window.context, window.viewer);
    return;
  }
  if (options.exit_when_done) window.viewer.close();
}

void key_command(UpdaterWindow& window, ui::WindowKey key) {
  switch (key) {
    case ui::WindowKey::Escape:
      request_close(window);
      break;
    case ui::WindowKey::Enter:
      button_action(window, ui::ActionButton);
      break;
    case ui::WindowKey::F5:
      button_action(window, ui::CheckButton);
      break;
  }
}

intptr_t window_message(UpdaterWindow& window, uint32_t msg, uintptr_t wparam, intptr_t) {
  plat::WindowHandle handle = window.handle;
  switch (msg) {
    case plat::MSG_REFRESH:
      // Cleared first, so that a change made during the paint asks for the next one.
      core::take_repaint_notice();
      ui::present(handle, window.ui);
      show_progress(window, handle);
      return 0;
    case plat::MSG_RUN_DONE:
      window.last_run_end = wparam != 0 ? RunEnd::Good : RunEnd::Problems;
      ui::present(handle, window.ui);
      show_progress(window, handle);
      after_run(window, wparam != 0);
      return 0;
    case plat::MSG_GAME_RUNNING:
      return game_answer_reply(ui::ask_game_running(handle));
    case plat::MSG_CLOSE:
      // A button that outlives the window (Explorer keeps it a moment) shows nothing stale.
      ui::show_run_progress(handle, ui::RunProgress{});
      ui::destroy_window(handle);
      return 0;
    default:
      return 0;
  }
}

void place_at_scale(UpdaterWindow& window, plat::WindowHandle handle, const ui::ScaleChange& change) {
  const ui::WindowSize size = ui::rescale(window.ui, change.scale);
  ui::ScreenArea wanted{change.x, change.y, size.width, size.height};
  if (!change.has_position && !ui::window_origin(handle, wanted.x, wanted.y)) {
    ui::resize_window(handle, size.width, size.height);
    return;
  }
  // Half again as large where it was, the window would reach past a laptop screen's edge, its
  // buttons under the task bar: the monitor that holds most of it takes it in whole.
  ui::ScreenArea work;
  if (ui::work_area_for(handle, wanted, work)) wanted = ui::fit_in_work_area(wanted, work);
  ui::place_window(handle, wanted.x, wanted.y, size.width, size.height);
}

void scale_changed(UpdaterWindow& window, const ui::ScaleChange& change) {
  plat::WindowHandle handle = window.handle;
  place_at_scale(window, handle, change);
  ui::present(handle, window.ui);
}

int window_exit_code(const UpdaterWindow& window) {
  if (!window.context.options.exit_when_done) return EXIT_DONE;
  if (window.last_run_end == RunEnd::Good || engine::successor_started()) return EXIT_DONE;
  std::lock_guard<std::mutex> lock(core::state_mutex);
  return core::shared_state.updates_found ? EXIT_UPDATES_AVAILABLE : EXIT_PROBLEMS;
}

ui::WindowEvents window_events(UpdaterWindow& window) {
  UpdaterWindow* w = &window;
  ui::WindowEvents events;
  events.pointer_move = [w](int32_t x, int32_t y) { ui::pointer_moved(w->ui, x, y); };
  events.pointer_leave = [w] { ui::pointer_left(w->ui); };
  events.press = [w](int32_t x, int32_t y) { ui::pointer_pressed(w->ui, x, y); };
  events.release = [w](int32_t x, int32_t y) { button_action(*w, ui::pointer_released(w->ui, x, y)); };
  events.wheel = [w](int32_t direction) { ui::scroll_feed(w->ui, direction); };
  events.key = [w](ui::WindowKey key) { key_command(*w, key); };
  events.scale_change = [w](const ui::ScaleChange& change) { scale_changed(*w, change); };
  events.close_request = [w] { request_close(*w); };
  events.app_message = [w](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    return window_message(*w, msg, wparam, lparam);
  };
  display_window = w;
  events.display_lost = display_lost;
  return events;
}

}  // namespace app
