#pragma once
// The updater window's object and what its buttons, keys and messages do.
#include <cstdint>
#include <functional>

#include "app/window_viewer.h"
#include "core/options.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace app {

// The commands behind the window's elements and keys, and what the window does with the
// worker's messages. UI thread only.

// How the last finished run ended (none yet at the start). A good end gives the exit code 0
// with --exit-when-done; problems keep the taskbar red until the next run.
enum class RunEnd { None, Good, Problems };

// The updater window's own object: what it shows and how it asks. One per window, owned by
// whoever opens it (app_main), and outliving it.
struct UpdaterWindow {
  explicit UpdaterWindow(const core::RunContext& run_context) : context(run_context) { ui.dev_folder = context.dev_folder; }
  // The program's run context, for the runs the window starts and for what it does after
  // one; it outlives the window.
  const core::RunContext& context;
  ui::UiState ui;
  // The window once it exists, and the viewer of the runs it starts, which reaches it.
  plat::WindowHandle handle = nullptr;
  WindowViewer viewer;
  // Asks the stop-and-close question; unset, the window asks it itself (plat::confirm_stop).
  // The rules' tests answer it where no window can show the question.
  std::function<bool()> stop_question;
  RunEnd last_run_end = RunEnd::None;
};

// The command of an element; the enabled rules are checked again against the shared state,
// so a click on a disabled button does nothing.
void button_action(UpdaterWindow& window, ui::HitTarget target);
// Closes the window, asking first while a run is in progress (not with --exit-when-done).
void request_close(UpdaterWindow& window);
// What the window does once a run has finished: start the game, close, or stay.
void after_run(UpdaterWindow& window, bool success);
// Esc acts as the close glyph, Enter as the action button, F5 as Check for Updates.
void key_command(UpdaterWindow& window, ui::WindowKey key);
// The four application messages; the result goes back to a waiting sender.
intptr_t window_message(UpdaterWindow& window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// A new display scale: the skin at that scale, the window resized (and moved where the system
// suggests), painted again.
void scale_changed(UpdaterWindow& window, const ui::ScaleChange& change);
// The skin at a new scale and the window at its size for it, where the system suggests or
// else where it is, but wholly inside the work area of its monitor wherever it fits; not
// painted. Start-up uses it when the new window reports another scale than the monitor did.
void place_at_scale(UpdaterWindow& window, plat::WindowHandle handle, const ui::ScaleChange& change);

// The exit code once the window is gone. With --exit-when-done a script or a launcher
// reads the run's result from it: 0 when the last run succeeded (or a newer updater took
// the run over), 4 when it was a check-only run that found updates, 1 when it had problems
// or was stopped before its end. Without it the user closed the window, and that is 0.
int window_exit_code(const UpdaterWindow& window);

// The events of the updater window, wired to the rules above and to those of ui/controls.h.
ui::WindowEvents window_events(UpdaterWindow& window);

}  // namespace app
