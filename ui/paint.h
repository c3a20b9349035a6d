#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "ui/draw.h"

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

// What the feed shows: rows of `pitch` pixels, `visible` of them, for `count` lines.
struct FeedView {
  int32_t pitch = 1;
  int32_t visible = 1;
  int32_t count = 0;
  int32_t excess = 0;
  int32_t top_limit = 0;  // the largest feed_scroll
};

FeedView feed_view(const Rect& feed_text, int32_t cell_height, size_t lines);
// The thumb in the track: at the bottom for scroll 0 (newest lines), at the top for top_limit.
Rect scroll_thumb(const Rect& track, const FeedView& view, int32_t scroll);

// Copies the shared state under state_mutex.
UiSnapshot take_snapshot();

// Draws the whole window into the pixels (width x height, the SkinImage format).
void paint_window(uint32_t* pixels, int32_t width, int32_t height);
