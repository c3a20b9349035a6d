#pragma once
// The platform's window: the one top-level updater window, its event loop and the
// game-running question. Implemented in ui/win32/window.cpp (a layered popup and its
// window procedure) and ui/posix/window.cpp (an X11 window with a 32-bit ARGB visual).
// Everything here runs on the UI thread.
//
// The portable rules (ui/controls.h, app/window_controller.h) see the window only through
// the events below. The platform keeps for itself what only it can do:
// - the pointer stays captured between a press and its release, so a release outside the
//   window is still reported;
// - the pointer's leaving the window is reported once per entry;
// - over the drag area (in_drag_area) a left press moves the window as a whole and is not
//   reported as a press; a double click there does nothing; the window is never resized
//   or maximised by the user;
// - the cursor is the hand where wants_hand_cursor says so, the arrow elsewhere;
// - the window shows exactly what present pushes to it, transparent margins included.
// Its texts and names are those of ui/texts.h.
#include <cstdint>
#include <functional>
#include <string>

#include "core/run_viewer.h"
#include "plat/error.h"
#include "plat/window_channel.h"
#include "ui/run_progress.h"
#include "ui/window_fit.h"

namespace ui {

struct UiState;

enum class WindowKey { Escape, Enter, F5 };

// A new display scale (DPI / 96), with the top-left corner the system suggests for the
// window at that scale when it suggests one.
struct ScaleChange {
  double scale = 1.0;
  bool has_position = false;
  int32_t x = 0;
  int32_t y = 0;
};

// The events a window reports, already translated from the platform's own. Positions are
// client pixels. An unset handler ignores its event (app_message then answers 0).
struct WindowEvents {
  std::function<void(int32_t x, int32_t y)> pointer_move;
  std::function<void()> pointer_leave;
  std::function<void(int32_t x, int32_t y)> press;
  std::function<void(int32_t x, int32_t y)> release;
  // +1 for a notch away from the user (the wheel's "up"), -1 for one towards.
  std::function<void(int32_t direction)> wheel;
  std::function<void(WindowKey key)> key;
  std::function<void(const ScaleChange& change)> scale_change;
  // The system or the window manager asks the window to close.
  std::function<void()> close_request;
  // MSG_REFRESH, MSG_RUN_DONE, MSG_GAME_RUNNING and MSG_CLOSE as the worker posted or sent
  // them; the result goes back to a sender waiting in send_window_message.
  std::function<intptr_t(uint32_t msg, uintptr_t wparam, intptr_t lparam)> app_message;
  // The connection to the display broke (X11): nothing can be shown or asked any more. The
  // handler ends the process and does not return. Never raised on Windows.
  void (*display_lost)() = nullptr;
};

// Connects to the display. Fails when there is none (a server or a build machine), with
// one line naming the display that could not be opened as its words. Always succeeds on
// Windows.
plat::Result<void> open_display();

// Shows a text to someone who has no standard stream to read it on (a Windows program
// started from a shortcut): a message box with the window's title on Windows, standard
// error elsewhere.
void show_text_box(const std::string& text);

// The scale of the monitor under the pointer (its DPI / 96) before any window exists; 1.0
// when the system does not say.
double start_scale();

// True when another updater already serves the game folder whose instance name is given
// (instance_mutex_name); false when this process now holds the name, or when the name
// cannot be held at all (then there is simply no protection). A name that was taken is held
// until the process ends. Where the system has no named mutexes, the part after the
// namespace prefix ("Local\\") names a lock file instead.
bool instance_taken(const std::string& name);
// Restores the window of the updater that holds the name and brings it to the front, when
// one can be found; does nothing otherwise.
void raise_other_instance(const std::string& name);

// Creates the window, not yet shown: width x height pixels, centred on the work area of the
// monitor under the pointer, named WINDOW_TITLE, class WINDOW_CLASS, with the program's icon.
// The handle is the one post_window_message and send_window_message reach. Null when the window cannot be created. The events are delivered from
// run_window_loop (and from inside the modal questions). The window paints and hit-tests from
// `ui`, which must outlive it.
plat::WindowHandle create_window(int32_t width, int32_t height, const WindowEvents& events, UiState& ui);

// The scale the created window itself reports; 0 when the system cannot tell.
double window_scale(plat::WindowHandle window);

// The window's top-left corner on the screen; false when the system cannot tell.
bool window_origin(plat::WindowHandle window, int32_t& x, int32_t& y);
// The work area (what the task bar, panels and docks leave free) of the monitor that holds
// the largest part of the area, or of the nearest one; false when the system cannot tell.
bool work_area_for(plat::WindowHandle window, const ScreenArea& area, ScreenArea& work);

// Resizes, keeping the top-left corner and the stacking order.
void resize_window(plat::WindowHandle window, int32_t width, int32_t height);
// Moves the top-left corner to (x, y) and resizes, without activating the window or
// changing the stacking order.
void place_window(plat::WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);

// Shows the window (on Windows with the show command the program was started with).
void show_window(plat::WindowHandle window);

// Delivers events until the window has been destroyed.
void run_window_loop(plat::WindowHandle window);

// Destroys the window; run_window_loop returns once it is gone. Senders still waiting on it
// are answered 0 and later messages are dropped.
void destroy_window(plat::WindowHandle window);

// Shows the run's progress outside the window: the taskbar button's bar on Windows
// (ITaskbarList3, applied again when the taskbar makes the button anew), the title while
// the window is minimised on X11 (run_title). The same progress again changes nothing.
void show_run_progress(plat::WindowHandle window, const RunProgress& progress);

// How the latest show_run_progress went: Shown, or Unavailable where the system offers no
// taskbar progress (Wine without the interface), or Refused when it answered with an error.
enum class ProgressOutcome { NotAsked, Shown, Unavailable, Refused };
ProgressOutcome last_progress_outcome();

// The game-running question, modal over the window: GAME_RUNNING_QUESTION with Retry and
// Cancel (a window closed without an answer counts as Cancel). The window goes on repainting
// while the question is open.
core::GameAnswer ask_game_running(plat::WindowHandle window);

// The stop-and-close question STOP_QUESTION (Yes/No, No the default), modal over the window;
// true for Yes. Off Windows it is true without a window (nobody is there to ask).
bool confirm_stop(plat::WindowHandle window);
void minimize_window(plat::WindowHandle window);

}  // namespace ui
