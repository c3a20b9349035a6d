#pragma once
// The window's own state: its skin, the elements under the pointer, the feed's scroll and the
// paint cache. One per window, owned by whoever opens the window and handed to painting and
// the controls; UI thread only. Nothing else in ui/ keeps window state between calls.
#include <cstdint>

#include "ui/controls.h"
#include "ui/feed_wrap.h"
#include "ui/paint.h"
#include "ui/skin.h"

namespace ui {

struct UiState {
  Skin skin;
  // The element under the pointer, and the one the left button went down on until it comes up.
  HitTarget hover = NoTarget;
  HitTarget pressed = NoTarget;
  // Rows the feed is scrolled up from its newest row (0 shows the newest); each paint clamps it.
  int32_t feed_scroll = 0;
  // The rows the feed's lines take at the feed's width.
  ui::FeedRows feed_rows;
  PaintCache paint_cache;
  // The game folder is a development folder: the title says so and the action button
  // reads "Close" and is always enabled outside a run.
  bool dev_folder = false;
};

}  // namespace ui
