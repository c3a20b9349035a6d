#pragma once
// Painting the window from a snapshot of the shared record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "ui/draw.h"
#include "ui/snapshot.h"

namespace ui {

struct UiState;

// What the feed shows: rows of `pitch` pixels, `visible` of them, for `count` rows (a
// line that does not fit the feed's width takes more than one, ui/feed_wrap).
struct FeedView {
  int32_t pitch = 1;
  int32_t visible = 1;
  int32_t count = 0;
  int32_t excess = 0;
  int32_t top_limit = 0;  // the largest feed scroll
};

FeedView feed_view(double scale, const Rect& feed_text, int32_t cell_height, size_t lines);
// The thumb in the track: at the bottom for scroll 0 (newest lines), at the top for top_limit.
Rect scroll_thumb(double scale, const Rect& track, const FeedView& view, int32_t scroll);

// What the first paint steps depend on. None of it follows the shared state or the pointer.
struct PaintKey {
  int32_t width = 0;
  int32_t height = 0;
  double scale = 0;
  uint64_t generation = 0;
  uint32_t backdrop = 0;
  const uint32_t* images[5] = {};
  int32_t sizes[5][2] = {};

  bool operator==(const PaintKey&) const = default;
};

// The cleared surface with the shadow, the frame, the banner with its fade and logo, the
// divider and the title band: the same pixels on every paint until the skin or the size
// changes, so they are drawn once and copied after that. The shadow alone is a square root
// per surface pixel.
struct PaintCache {
  PaintKey key;
  std::vector<uint32_t> pixels;
};

// Draws the whole window into the pixels (width x height, the SkinImage format), and clamps
// the feed's scroll to what the feed holds.
void paint_window(UiState& ui, uint32_t* pixels, int32_t width, int32_t height);

}  // namespace ui
