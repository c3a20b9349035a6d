// The window off Windows: one X11 window with a 32-bit ARGB visual, its events translated
// for the portable rules, the worker's messages taken from the channel in the same loop, and
// the two questions as panels drawn over the window.
#include "ui/window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <bitset>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plat/posix/window_channel.h"
#include "ui/controls.h"
#include "ui/posix/instance.h"
#include "ui/posix/question_panel.h"
#include "ui/posix/window_frame.h"
#include "ui/posix/x11_display.h"
#include "ui/posix/x11_window.h"
#include "ui/texts.h"
#include "ui/ui_platform.h"
#include "ui/ui_state.h"

namespace ui {

namespace {

struct Drag {
  bool active = false;
  int start_root_x = 0;
  int start_root_y = 0;
  int start_x = 0;
  int start_y = 0;
};

struct WindowState {
  plat::WindowHandle channel = nullptr;
  WindowEvents events;
  bool destroyed = false;
  // Keys down and not yet released: a press of one of them is the key's auto-repeat, which
  // must not act again (a held Esc would reopen the stop question the moment it is answered).
  std::bitset<256> held_keys;
  bool has_x_window = false;
  double scale = 1.0;
  Drag drag;
  std::vector<Question*> questions;  // the open panels, the one taking input last
  UiState* ui = nullptr;             // what the window paints and hit-tests from
  // Off screen (iconified: the window manager unmapped it), the title carries the run's
  // percentage, as the task bar shows only the title.
  bool minimised = false;
  RunProgress progress;
  std::string title = run_title(RunProgress{}, false);
  ProgressOutcome outcome = ProgressOutcome::NotAsked;
};

WindowState state;

void show_title() {
  const std::string title = run_title(state.progress, state.minimised);
  if (title == state.title) return;
  x11::set_title(title);
  XFlush(x11::connection().display);
  state.title = title;
}

intptr_t deliver(const plat::WindowMessage& m) {
  if (state.destroyed || !state.events.app_message) return 0;
  return state.events.app_message(m.msg, m.wparam, m.lparam);
}

double display_scale() { return x11::resource_dpi() / 96.0; }

void repaint() {
  if (!state.destroyed && state.ui != nullptr) present(state.channel, *state.ui);
}

Question* open_question() { return state.questions.empty() ? nullptr : state.questions.back(); }

void update_cursor(int x, int y) {
  if (Question* q = open_question()) {
    x11::set_hand_cursor(question_hit(*q, x, y) >= 0);
    return;
  }
  x11::set_hand_cursor(wants_hand_cursor(*state.ui, x, y));
}

void pointer_motion(const XEvent& ev) {
  const int x = ev.type == MotionNotify ? ev.xmotion.x : ev.xcrossing.x;
  const int y = ev.type == MotionNotify ? ev.xmotion.y : ev.xcrossing.y;
  if (state.drag.active && ev.type == MotionNotify) {
    const WindowSize size = window_size(state.ui->skin.scale);
    x11::move_resize_window(state.drag.start_x + ev.xmotion.x_root - state.drag.start_root_x,
                            state.drag.start_y + ev.xmotion.y_root - state.drag.start_root_y, size.width, size.height);
    return;
  }
  if (Question* q = open_question()) {
    const int32_t before = q->hover;
    question_pointer_move(*q, x, y);
    if (q->hover != before) repaint();
  } else if (state.events.pointer_move) {
    state.events.pointer_move(x, y);
  }
  update_cursor(x, y);
}

void pointer_leave() {
  if (Question* q = open_question()) {
    if (q->hover != -1) {
      q->hover = -1;
      repaint();
    }
    return;
  }
  if (state.events.pointer_leave) state.events.pointer_leave();
}

void button_press(const XButtonEvent& ev) {
  Question* q = open_question();
  if (ev.button == Button4 || ev.button == Button5) {
    if (q == nullptr && state.events.wheel) state.events.wheel(ev.button == Button4 ? 1 : -1);
    return;
  }
  if (ev.button != Button1) return;
  if (q != nullptr) {
    question_press(*q, ev.x, ev.y);
    repaint();
    return;
  }
  if (in_drag_area(*state.ui, ev.x, ev.y)) {
    if (x11::start_wm_drag(ev.x_root, ev.y_root)) return;
    // No window manager to move it: the window follows the pointer itself until the release.
    state.drag.active = true;
    state.drag.start_root_x = ev.x_root;
    state.drag.start_root_y = ev.y_root;
    x11::window_position(state.drag.start_x, state.drag.start_y);
    return;
  }
  if (state.events.press) state.events.press(ev.x, ev.y);
}

void button_release(const XButtonEvent& ev) {
  if (ev.button != Button1) return;
  if (state.drag.active) {
    state.drag.active = false;
    return;
  }
  if (Question* q = open_question()) {
    question_release(*q, ev.x, ev.y);
    repaint();
    return;
  }
  if (state.events.release) state.events.release(ev.x, ev.y);
}

// Whether a press is a held key repeating, and notes the key as held.
bool repeated_press(const XKeyEvent& ev) {
  const unsigned code = ev.keycode & 0xFF;
  if (state.held_keys.test(code)) return true;
  state.held_keys.set(code);
  return false;
}

void key_release(const XKeyEvent& ev) {
  // A server without detectable auto-repeat sends each repeat as a release and a press with
  // the same time stamp: then the key is still held.
  Display* d = x11::connection().display;
  if (XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent next{};
    XPeekEvent(d, &next);
    if (next.type == KeyPress && next.xkey.keycode == ev.keycode && next.xkey.time == ev.time) return;
  }
  state.held_keys.reset(ev.keycode & 0xFF);
}

void key_press(XKeyEvent& ev) {
  if (repeated_press(ev)) return;
  const KeySym sym = XLookupKeysym(&ev, 0);
  if (Question* q = open_question()) {
    const bool shift = (ev.state & ShiftMask) != 0;
    switch (sym) {
      case XK_Return:
      case XK_KP_Enter:
        question_key(*q, QuestionKey::Enter, 0);
        break;
      case XK_Escape:
        question_key(*q, QuestionKey::Escape, 0);
        break;
      case XK_Tab:
        question_key(*q, shift ? QuestionKey::BackTab : QuestionKey::Tab, 0);
        break;
      case XK_ISO_Left_Tab:
        question_key(*q, QuestionKey::BackTab, 0);
        break;
      case XK_Left:
      case XK_KP_Left:
        question_key(*q, QuestionKey::Left, 0);
        break;
      case XK_Right:
      case XK_KP_Right:
        question_key(*q, QuestionKey::Right, 0);
        break;
      default:
        if (sym >= XK_a && sym <= XK_z) question_key(*q, QuestionKey::Letter, static_cast<char>('a' + (sym - XK_a)));
        break;
    }
    repaint();
    return;
  }
  if (!state.events.key) return;
  switch (sym) {
    case XK_Escape:
      state.events.key(WindowKey::Escape);
      break;
    case XK_Return:
    case XK_KP_Enter:
      state.events.key(WindowKey::Enter);
      break;
    case XK_F5:
      state.events.key(WindowKey::F5);
      break;
    default:
      break;
  }
}

void client_message(const XClientMessageEvent& ev) {
  x11::Connection& c = x11::connection();
  if (ev.message_type != c.atoms.wm_protocols) return;
  const auto protocol = static_cast<Atom>(ev.data.l[0]);
  if (protocol == c.atoms.net_wm_ping) {
    XEvent reply{};
    reply.xclient = ev;
    reply.xclient.window = c.root;
    XSendEvent(c.display, c.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
    return;
  }
  if (protocol != c.atoms.wm_delete_window) return;
  // Closing while asked is the answer that changes nothing.
  if (Question* q = open_question()) {
    answer_question(*q, q->cancel_answer);
    return;
  }
  if (state.events.close_request) state.events.close_request();
}

void scale_may_have_changed() {
  const double scale = display_scale();
  if (std::fabs(scale - state.scale) < 1e-9) return;
  state.scale = scale;
  ScaleChange change;
  change.scale = scale;
  if (state.events.scale_change) state.events.scale_change(change);
}

void handle_event(XEvent& ev) {
  x11::Connection& c = x11::connection();
  if (ev.type == PropertyNotify) {
    if (!state.destroyed && ev.xproperty.atom == c.atoms.resource_manager) scale_may_have_changed();
    return;
  }
  if (state.destroyed || ev.xany.window != x11::window_id()) return;
  switch (ev.type) {
    case Expose:
      if (ev.xexpose.count == 0) x11::repush_surface();
      break;
    case MapNotify:
      x11::set_mapped(true);
      state.minimised = false;
      show_title();
      x11::repush_surface();
      // Nobody hands out the keyboard focus without a window manager; a new window takes it,
      // as it would on Windows.
      if (!x11::wm_supports(c.atoms.net_active_window))
        XSetInputFocus(c.display, x11::window_id(), RevertToParent, CurrentTime);
      break;
    case UnmapNotify:
      x11::set_mapped(false);
      state.minimised = true;
      show_title();
      break;
    case MotionNotify:
      // Only the latest position matters.
      while (XCheckTypedWindowEvent(c.display, x11::window_id(), MotionNotify, &ev)) {
      }
      pointer_motion(ev);
      break;
    case EnterNotify:
      pointer_motion(ev);
      break;
    case LeaveNotify:
      if (ev.xcrossing.mode == NotifyNormal) pointer_leave();
      break;
    case ButtonPress:
      button_press(ev.xbutton);
      break;
    case ButtonRelease:
      button_release(ev.xbutton);
      break;
    case KeyPress:
      key_press(ev.xkey);
      break;
    case KeyRelease:
      key_release(ev.xkey);
      break;
    case FocusOut:
      // Releases while another window has the keyboard never arrive here.
      state.held_keys.reset();
      break;
    case ClientMessage:
      client_message(ev.xclient);
      break;
    default:
      break;
  }
}

// Waits for the X connection or the channel, then handles what arrived on both.
void pump() {
  const plat::MessageHandler handler = deliver;
  if (!state.has_x_window) {
    pollfd watch{plat::channel_fd(state.channel), POLLIN, 0};
    if (::poll(&watch, 1, -1) < 0 && errno != EINTR) {
      state.destroyed = true;
      return;
    }
    plat::channel_dispatch(state.channel, handler);
    return;
  }
  Display* d = x11::connection().display;
  XFlush(d);
  if (XPending(d) == 0) {
    pollfd watch[2] = {{ConnectionNumber(d), POLLIN, 0}, {plat::channel_fd(state.channel), POLLIN, 0}};
    if (::poll(watch, 2, -1) < 0 && errno != EINTR) return;
    if ((watch[0].revents & (POLLERR | POLLHUP)) != 0) {
      // The X server went away: the window with it.
      state.destroyed = true;
      return;
    }
  }
  while (!state.destroyed && XPending(d) > 0) {
    XEvent ev{};
    XNextEvent(d, &ev);
    handle_event(ev);
  }
  if (!state.destroyed) plat::channel_dispatch(state.channel, handler);
}

// The window's own thread asks, so the answer cannot come through the channel: the panel runs
// its own loop here, and the window and the worker go on meanwhile.
PanelAnswer run_question(Question q) {
  if (state.destroyed || !state.has_x_window) return q.cancel_answer;
  q.scale = state.ui->skin.scale;
  state.questions.push_back(&q);
  // A question to a minimised window would never be seen, and the worker waits for it.
  x11::show_window();
  x11::set_hand_cursor(false);
  repaint();
  while (!q.answered && !state.destroyed) pump();
  state.questions.pop_back();
  repaint();
  return q.answered ? q.answer : q.cancel_answer;
}

plat::WindowHandle open_window_channel(const WindowEvents& events) {
  state = WindowState{};
  state.events = events;
  state.channel = plat::open_channel();
  return state.channel;
}

}  // namespace

void show_frame(plat::WindowHandle window, const Surface& surface) {
  if (window == nullptr || window != state.channel || state.destroyed || !state.has_x_window) return;
  for (const Question* q : state.questions) paint_question(*q, state.ui->skin, surface);
  x11::push_surface(surface);
}

plat::Result<void> open_display() {
  if (x11::open_display()) return {};
  const std::string name = x11::display_name();
  if (name.empty()) return plat::described_error(NO_DISPLAY_SET);
  return plat::described_error(CANNOT_OPEN_DISPLAY_BEFORE + name + CANNOT_OPEN_DISPLAY_AFTER);
}

double start_scale() { return x11::connection().display ? display_scale() : 1.0; }

plat::WindowHandle create_window(int32_t width, int32_t height, const WindowEvents& events, UiState& ui) {
  if (x11::connection().display == nullptr) return nullptr;
  const x11::Area work = x11::work_area_under_pointer();
  const int x = work.x + (work.width - width) / 2;
  const int y = work.y + (work.height - height) / 2;
  x11::on_display_lost(events.display_lost);
  if (!x11::create_window(x, y, width, height)) return nullptr;
  // Held keys then repeat as presses alone, without a release between them.
  XkbSetDetectableAutoRepeat(x11::connection().display, True, nullptr);
  if (open_window_channel(events) == nullptr) {
    x11::destroy_window();
    return nullptr;
  }
  state.has_x_window = true;
  state.ui = &ui;
  state.scale = display_scale();
  note_instance_window(static_cast<unsigned long>(x11::window_id()));
  return state.channel;
}

double window_scale(plat::WindowHandle window) {
  return window != nullptr && window == state.channel && state.has_x_window ? state.scale : 0.0;
}

bool window_origin(plat::WindowHandle window, int32_t& x, int32_t& y) {
  if (window != state.channel || !state.has_x_window || state.destroyed) return false;
  int wx = 0;
  int wy = 0;
  x11::window_position(wx, wy);
  x = wx;
  y = wy;
  return true;
}

bool work_area_for(plat::WindowHandle window, const ScreenArea& area, ScreenArea& work) {
  if (window != state.channel || !state.has_x_window || state.destroyed) return false;
  work = x11::work_area_for(area);
  return true;
}

void resize_window(plat::WindowHandle window, int32_t width, int32_t height) {
  if (window != state.channel || !state.has_x_window || state.destroyed) return;
  int x = 0;
  int y = 0;
  x11::window_position(x, y);
  x11::move_resize_window(x, y, width, height);
}

void place_window(plat::WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (window != state.channel || !state.has_x_window || state.destroyed) return;
  x11::move_resize_window(x, y, width, height);
}

void show_window(plat::WindowHandle window) {
  if (window != state.channel || !state.has_x_window || state.destroyed) return;
  x11::show_window();
}

void run_window_loop(plat::WindowHandle window) {
  if (window == nullptr || window != state.channel) return;
  while (!state.destroyed) pump();
}

void destroy_window(plat::WindowHandle window) {
  if (window == nullptr || window != state.channel || state.destroyed) return;
  state.destroyed = true;
  if (state.has_x_window) x11::destroy_window();
  plat::seal_channel(window);
}

void show_run_progress(plat::WindowHandle window, const RunProgress& progress) {
  if (window == nullptr || window != state.channel || !state.has_x_window || state.destroyed) return;
  state.progress = progress;
  show_title();
  state.outcome = ProgressOutcome::Shown;
}

ProgressOutcome last_progress_outcome() { return state.outcome; }

core::GameAnswer ask_game_running(plat::WindowHandle window) {
  if (window == nullptr || window != state.channel) return core::GameAnswer::Cancel;
  return run_question(game_running_question()) == ANSWER_RETRY ? core::GameAnswer::Retry : core::GameAnswer::Cancel;
}

void show_text_box(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Nobody is there to ask without the window: the stop goes ahead.
bool confirm_stop(plat::WindowHandle) { return !state.has_x_window || state.destroyed || run_question(stop_question()) == ANSWER_YES; }

void minimize_window(plat::WindowHandle) {
  if (state.has_x_window && !state.destroyed) x11::iconify_window();
}

}  // namespace ui
