#pragma once
#include <atomic>

#include "plat/window_channel.h"

namespace plat {

// The window, none until it exists: the one the worker's messages go to. Written on the UI
// thread before any worker runs. Part of the record the threads share (core/shared_state.h).
extern std::atomic<WindowHandle> main_window;

// Makes window the main_window and sends notify_ui's repaint notices (MSG_REFRESH)
// to it; null leaves the notices going nowhere.
void set_main_window(WindowHandle window);

}  // namespace plat
