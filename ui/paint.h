#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/shared_state.h"

// A copy of SharedState taken for one paint, one cursor decision or one button action.
struct UiSnapshot {
  std::string status;
  std::string detail;
  int32_t progress = 0;
  bool running = false;
  bool launch_ready = false;
  std::vector<FeedLine> feed;
};

// Lines the feed is scrolled up from its newest line (0 shows the newest); each paint clamps it.
extern int32_t feed_scroll;

// Copies the shared state under state_mutex.
UiSnapshot take_snapshot();

// Draws the whole window into the pixels (width x height, the SkinImage format).
void paint_window(uint32_t* pixels, int32_t width, int32_t height);
