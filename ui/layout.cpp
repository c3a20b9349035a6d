#include "ui/layout.h"

#include "ui/skin.h"

namespace ui {

// A rectangle hanging from the origin; each term is rounded by itself.
static Rect from_origin(double scale, int32_t x0, int32_t y0, double x, double y, double w, double h) {
  const int32_t left = x0 + ui_px(scale, x);
  const int32_t top = y0 + ui_px(scale, y);
  return {left, top, left + ui_px(scale, w), top + ui_px(scale, h)};
}

Layout compute_layout(double scale) {
  Layout l;
  const int32_t x0 = ui_px(scale, 12);
  // The frame sits higher than the middle because its shadow falls downwards: at scale 1.0 it
  // spans 9 to 529 of 544 rows, which leaves 9 above and 15 below, with 12 at either side.
  const int32_t y0 = ui_px(scale, 12) - ui_px(scale, 3);
  l.frame = from_origin(scale, x0, y0, 0, 0, 600, 520);
  l.title_band = from_origin(scale, x0, y0, 8, 8, 584, 30);
  l.banner = from_origin(scale, x0, y0, 10, 38, 580, 150);
  l.status_line = from_origin(scale, x0, y0, 26, 198, 548, 24);
  l.detail_line = from_origin(scale, x0, y0, 26, 222, 548, 18);
  l.progress_bar = from_origin(scale, x0, y0, 22, 244, 556, 14);
  l.feed_pane = from_origin(scale, x0, y0, 16, 268, 568, 194);
  l.check_button = from_origin(scale, x0, y0, 22, 472, 170, 32);
  l.action_button = from_origin(scale, x0, y0, 428, 472, 150, 32);

  const Rect& pane = l.feed_pane;
  l.feed_text = {pane.left + ui_px(scale, 14), pane.top + ui_px(scale, 11), pane.right - ui_px(scale, 24),
                 pane.bottom - ui_px(scale, 11)};
  l.scroll_track = {pane.right - ui_px(scale, 18), pane.top + ui_px(scale, 10), pane.right - ui_px(scale, 8),
                    pane.bottom - ui_px(scale, 10)};
  const Rect& band = l.title_band;
  l.close_box = {band.right - ui_px(scale, 30), band.top + ui_px(scale, 4), band.right - ui_px(scale, 8),
                 band.top + ui_px(scale, 26)};
  // Measured from the close box, so moving that box moves this one too and the gap of 4 logical
  // pixels between them stays.
  l.minimise_box = {l.close_box.left - ui_px(scale, 24), band.top + ui_px(scale, 5), l.close_box.left - ui_px(scale, 4),
                    band.top + ui_px(scale, 25)};

  const WindowSize size = window_size(scale);
  l.width = size.width;
  l.height = size.height;
  return l;
}

WindowSize window_size(double scale) { return {ui_px(scale, 624), ui_px(scale, 544)}; }

}  // namespace ui
