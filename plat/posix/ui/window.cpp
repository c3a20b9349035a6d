// The window off Windows. Until the X11 window is built no display is ever found, so the
// program serves only the worker's messages (a run without a window, with --console).
#include "ui/window.h"

#include <cerrno>
#include <poll.h>

#include "plat/posix/window_channel.h"

namespace plat {

namespace {

WindowEvents events;
bool destroyed = false;

}  // namespace

bool open_display(std::string& problem) {
  problem = "FNH_Updater: no display: this build has no window";
  return false;
}

double start_scale() { return 1.0; }

bool instance_taken(const std::string&) { return false; }

void raise_other_instance(const std::string&) {}

WindowHandle create_window(int32_t, int32_t, const WindowEvents&) { return nullptr; }

WindowHandle create_message_window(const WindowEvents& handlers) {
  events = handlers;
  destroyed = false;
  return open_channel();
}

double window_scale(WindowHandle) { return 0.0; }

void resize_window(WindowHandle, int32_t, int32_t) {}

void place_window(WindowHandle, int32_t, int32_t, int32_t, int32_t) {}

void show_window(WindowHandle) {}

void run_window_loop(WindowHandle window) {
  const MessageHandler handler = [](const WindowMessage& m) -> intptr_t {
    if (destroyed || !events.app_message) return 0;
    return events.app_message(m.msg, m.wparam, m.lparam);
  };
  while (!destroyed) {
    pollfd watch{channel_fd(window), POLLIN, 0};
    if (::poll(&watch, 1, -1) < 0 && errno != EINTR) break;
    channel_dispatch(window, handler);
  }
}

void destroy_window(WindowHandle window) {
  destroyed = true;
  seal_channel(window);
}

intptr_t ask_game_running(WindowHandle) { return 2; }

}  // namespace plat
