#pragma once
#include "engine/window_viewer.h"
#include "support/responder.h"

// The responder behind the window's own run viewer: what the worker asks and tells whoever
// shows the run reaches the responder as the window's messages. For the suites that link
// the app.
struct WindowResponder : Responder {
  WindowResponder() { engine::set_run_viewer(&engine::window_viewer()); }
  ~WindowResponder() { engine::set_run_viewer(nullptr); }
  WindowResponder(const WindowResponder&) = delete;
  WindowResponder& operator=(const WindowResponder&) = delete;
};
