#pragma once
// The responder behind the window's own run viewer, for the suites that link the app.
#include <optional>

#include "app/window_viewer.h"
#include "core/shared_state.h"
#include "engine/worker.h"
#include "support/responder.h"

// What a run asks and tells its viewer reaches the responder as the window's messages, and
// so do the record's repaint notices while `notices` passes them (a test that wants to see
// one still pending resets it).
struct WindowResponder : Responder {
  WindowResponder() {
    viewer.window = handle();
    notices.emplace(viewer);
  }
  WindowResponder(const WindowResponder&) = delete;
  WindowResponder& operator=(const WindowResponder&) = delete;

  app::WindowViewer viewer;
  std::optional<core::RepaintNotices> notices;
};
