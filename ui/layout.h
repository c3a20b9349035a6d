#pragma once
// Where everything lies in the window at a display scale.
#include <cstdint>

#include "ui/draw.h"

namespace ui {

// Where everything lies at a display scale. The last four rectangles are the clickable
// elements, in HitTarget order.
struct Layout {
  Rect frame;
  Rect title_band;
  Rect banner;
  Rect status_line;
  Rect detail_line;
  Rect progress_bar;
  Rect feed_pane;
  Rect feed_text;
  Rect scroll_track;
  Rect check_button;
  Rect action_button;
  Rect close_box;
  Rect minimise_box;
  int32_t width = 0;
  int32_t height = 0;
};

struct WindowSize {
  int32_t width = 0;
  int32_t height = 0;
};

Layout compute_layout(double scale);
WindowSize window_size(double scale);

}  // namespace ui
