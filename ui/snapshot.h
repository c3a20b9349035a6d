#pragma once
// A copy of the shared record as the window's rules and painting read it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/shared_state.h"

namespace ui {

// A copy of SharedState taken for one paint, one cursor decision or one button action.
struct UiSnapshot {
  std::string status;
  std::string detail;
  int32_t progress = 0;
  bool running = false;
  bool launch_ready = false;
  std::vector<core::FeedLine> feed;
};

// Copies the shared state under state_mutex.
UiSnapshot take_snapshot();

}  // namespace ui
