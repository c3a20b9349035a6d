#include "ui/paint.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/strings.h"
#include "ui/controls.h"
#include "ui/draw.h"
#include "ui/feed_wrap.h"
#include "ui/layout.h"
#include "ui/skin.h"
#include "ui/texts.h"
#include "ui/ui_platform.h"
#include "ui/ui_state.h"

namespace ui {

constexpr uint32_t GOLD = 0xFFD133;
constexpr uint32_t WARM = 0xF2CC73;
constexpr uint32_t PALE = 0xF0EBE0;
constexpr uint32_t DIM = 0x80735A;

// A cell height below 1 counts as 1, which keeps the pitch usable as a divisor. For a text area
// 172 high at scale 1.0 and a cell height of 14, the pitch is 16 and 10 rows fit; 25 lines then
// give an excess and a top limit of 15. With 4 lines the excess is -6, but the limit stays 0.
FeedView feed_view(double scale, const Rect& feed_text, int32_t cell_height, size_t lines) {
  FeedView v;
  v.pitch = ui_px(scale, 2) + std::max(1, cell_height);
  v.visible = std::max(1, rect_height(feed_text) / v.pitch);
  v.count = static_cast<int32_t>(std::min<size_t>(lines, INT32_MAX));
  v.excess = v.count - v.visible;
  v.top_limit = std::max(0, v.excess);
  return v;
}

// Expects a scroll from 0 to top_limit, which paint_window sets beforehand. With 10 of 25 lines
// visible in a track 174 high, the thumb is 10 * 174 / 25 = 69 high and has 105 pixels to travel:
// scroll 0 puts it 105 down, touching the bottom, and scroll 15 puts it at 0. The minimum height
// keeps it easy to grab in a long feed, and the 64-bit products cannot overflow with large counts.
Rect scroll_thumb(double scale, const Rect& track, const FeedView& v, int32_t scroll) {
  const int32_t th = rect_height(track);
  const int32_t tb = std::max(ui_px(scale, 24), static_cast<int32_t>(int64_t{v.visible} * th / std::max(1, v.count)));
  const auto offset = static_cast<int32_t>(int64_t{v.top_limit - scroll} * (th - tb) / std::max(1, v.top_limit));
  return {track.left, track.top + offset, track.right, track.top + offset + tb};
}

static void paint_banner(const Surface& surface, const Skin& skin, const Layout& l) {
  const double s = skin.scale;
  const int32_t bw = rect_width(l.banner);
  const int32_t bh = rect_height(l.banner);
  // The picture is cropped, not scaled: the same size goes in and out of blit. What is too wide is
  // cut equally at both sides, what is too high 40% above and 60% below. An 800 x 250 picture in a
  // 580 x 150 banner is read from (110, 40).
  if (!is_empty(skin.banner)) {
    const int32_t iw = skin.banner.width;
    const int32_t ih = skin.banner.height;
    const int32_t cw = std::min(iw, bw);
    const int32_t ch = std::min(ih, bh);
    const int32_t sx = std::max(0, (iw - bw) / 2);
    const int32_t sy = std::max(0, static_cast<int32_t>((ih - bh) * 0.4));
    blit(surface, skin.banner, sx, sy, cw, ch, l.banner.left, l.banner.top, cw, ch, 1.0f);
  }
  // The fade goes over the picture but under the logo and divider, so those two keep their full
  // colours.
  overlay_rows(surface, l.banner, skin.backdrop);
  if (!is_empty(skin.logo)) {
    const int32_t lw = skin.logo.width;
    const int32_t lh = skin.logo.height;
    blit(surface, skin.logo, 0, 0, lw, lh, l.banner.left + (bw - lw) / 2, l.banner.top + (bh - lh) / 2 - ui_px(s, 6),
         lw, lh, 1.0f);
  }
  draw_nine_slice(surface, skin, DIVIDER,
                  {l.banner.left + ui_px(s, 4), l.banner.bottom - ui_px(s, 5), l.banner.right - ui_px(s, 4),
                   l.banner.bottom + ui_px(s, 3)},
                  1.0f);
}

static void paint_title_glyphs(const Surface& surface, const UiState& ui, const Layout& l) {
  const SkinImage& close = ui.skin.table[CLOSE_X].image;
  if (!is_empty(close)) {
    // The image holds four equal frames side by side; 0 is the resting one, 1 the hovered and 2
    // the pressed one. The pressed frame needs the pointer still on the box, so dragging off shows
    // it at rest again.
    const int32_t fw = close.width / 4;
    int32_t frame = 0;
    if (ui.hover == CloseBox) frame = ui.pressed == CloseBox ? 2 : 1;
    blit(surface, close, frame * fw, 0, fw, close.height, l.close_box.left, l.close_box.top, rect_width(l.close_box),
         rect_height(l.close_box), 1.0f);
  }
  const SkinImage& minus = ui.skin.table[BTN_MINUS].image;
  // This glyph has a single frame, so its states are made by brightness: lighter under the
  // pointer, darker while pressed.
  float factor = 1.0f;
  if (ui.hover == MinimiseBox) factor = ui.pressed == MinimiseBox ? 0.65f : 1.25f;
  blit(surface, minus, 0, 0, minus.width, minus.height, l.minimise_box.left, l.minimise_box.top,
       rect_width(l.minimise_box), rect_height(l.minimise_box), factor);
}

static void paint_progress(const Surface& surface, const Skin& skin, const Layout& l, int32_t progress) {
  draw_nine_slice(surface, skin, BAR_FRAME, l.progress_bar, 1.0f);
  if (progress <= 0) return;
  const Rect& bar = l.progress_bar;
  const int32_t i = ui_px(skin.scale, 3);
  const SkinImage& fill = skin.table[BAR_FILL].image;
  // The fill lies inside a border of 3 logical pixels, and the whole image is stretched to the
  // finished share: a bar 556 wide has 550 inside, so 40 percent gives 220.
  const int32_t width = static_cast<int32_t>(int64_t{bar.right - i - i - bar.left} * progress / 100);
  blit(surface, fill, 0, 0, fill.width, fill.height, bar.left + i, bar.top + i, width, bar.bottom - i - (bar.top + i),
       1.0f);
}

static void paint_scroll_bar(const Surface& surface, const UiState& ui, const Layout& l, const FeedView& v) {
  // A feed that fits needs no bar; past this test top_limit is at least 1, so the thumb has
  // somewhere to go.
  if (v.count <= v.visible) return;
  draw_nine_slice(surface, ui.skin, SCROLL_TRACK, l.scroll_track, 1.0f);
  draw_nine_slice(surface, ui.skin, SCROLL_GRABBER, scroll_thumb(ui.skin.scale, l.scroll_track, v, ui.feed_scroll),
                  1.0f);
}

struct ButtonLook {
  bool enabled;
  bool hovered;
  bool pressed;
};

// A disabled button counts as neither hovered nor pressed, wherever the pointer is. A press shows
// only while the pointer is on the button where it began.
static ButtonLook button_look(const UiState& ui, HitTarget target, bool enabled) {
  const bool hovered = enabled && ui.hover == target;
  return {enabled, hovered, hovered && ui.pressed == target};
}

static SkinId button_image(const ButtonLook& look) {
  if (!look.enabled) return BUTTON_DISABLED;
  if (look.pressed) return BUTTON_PRESSED;
  return look.hovered ? BUTTON_HOVER : BUTTON_NORMAL;
}

static void paint_button_label(double scale, const std::string& label, Rect area, const ButtonLook& look) {
  uint32_t colour = WARM;
  if (!look.enabled) colour = DIM;
  else if (look.hovered) colour = GOLD;
  // The label sinks with the pressed image. The area is a copy, so the layout's button rectangle
  // stays put.
  if (look.pressed) {
    area.top += ui_px(scale, 1);
    area.bottom += ui_px(scale, 1);
  }
  draw_text(label, area, ButtonFont, colour, 1, false, true);
}

static int32_t feed_text_width(const std::string& text) { return text_width(text, FeedFont); }

// The rows in view, oldest at the top: each line that shows is wrapped again for its rows.
static void paint_feed_rows(const UiState& ui, const Layout& l, const UiSnapshot& snap, const FeedView& v) {
  const int32_t first = std::max(0, v.excess - ui.feed_scroll);
  if (first >= v.count) return;
  const ui::FeedRows& rows = ui.feed_rows;
  size_t line = ui::line_of_row(rows, static_cast<uint32_t>(first));
  uint32_t row = rows.first_row[line];
  int32_t n = 0;
  for (; line < snap.feed.size() && n < v.visible; ++line) {
    const core::FeedLine& feed_line = snap.feed[line];
    for (const std::string& text : ui::wrap_feed_line(feed_line.text, rows.width, feed_text_width)) {
      if (row++ < static_cast<uint32_t>(first)) continue;
      if (n >= v.visible) break;
      const Rect area{l.feed_text.left, l.feed_text.top + n * v.pitch, l.feed_text.right,
                      l.feed_text.top + (n + 1) * v.pitch};
      draw_text(text, area, FeedFont, static_cast<uint32_t>(feed_line.color), 0, true, false);
      ++n;
    }
  }
}

static void paint_texts(const UiState& ui, const Layout& l, const UiSnapshot& snap, const FeedView& v) {
  const double s = ui.skin.scale;
  const Rect& band = l.title_band;
  draw_text(ui.dev_folder ? DEV_WINDOW_TITLE : WINDOW_TITLE,
            {band.left + ui_px(s, 60), band.top, band.right - ui_px(s, 60), band.bottom}, TitleFont, GOLD, 1, false,
            true);

  Rect status = l.status_line;
  if (snap.progress > 0) status.right -= ui_px(s, 50);
  draw_text(snap.status, status, StatusFont, WARM, 0, true, true);
  if (snap.progress > 0)
    draw_text(core::string_printf("%d%%", snap.progress), l.status_line, SmallFont, GOLD, 2, false, true);
  draw_text(snap.detail, l.detail_line, SmallFont, PALE, 0, true, true);

  paint_feed_rows(ui, l, snap, v);
}

// Images are compared by buffer address and size, not by their pixels. A new buffer can land on an
// old address, so the skin's generation is part of the key as well. The five images are those the
// static layer draws; one added there belongs here too, or its change could go unnoticed.
static PaintKey paint_key(const Skin& skin, int32_t width, int32_t height) {
  PaintKey key;
  key.width = width;
  key.height = height;
  key.scale = skin.scale;
  key.generation = skin.generation;
  key.backdrop = skin.backdrop;
  const SkinImage* images[5] = {&skin.table[WINDOW_FRAME].image, &skin.table[DIVIDER].image,
                                &skin.table[TITLE_BAND].image, &skin.banner, &skin.logo};
  for (int i = 0; i < 5; ++i) {
    key.images[i] = images[i]->pixels.data();
    key.sizes[i][0] = images[i]->width;
    key.sizes[i][1] = images[i]->height;
  }
  return key;
}

static void paint_static_layer(const Skin& skin, PaintCache& cache, const Surface& surface, const Layout& l) {
  const size_t count = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
  const PaintKey key = paint_key(skin, surface.width, surface.height);
  // The size test also covers the first paint, when the cache is empty, and keeps the copy within
  // the cached pixels.
  if (cache.pixels.size() == count && cache.key == key) {
    std::memcpy(surface.pixels, cache.pixels.data(), count * sizeof(uint32_t));
    return;
  }
  std::memset(surface.pixels, 0, count * sizeof(uint32_t));
  draw_frame_shadow(surface, skin.scale, l.frame);
  draw_nine_slice(surface, skin, WINDOW_FRAME, l.frame, 1.0f);
  paint_banner(surface, skin, l);
  draw_nine_slice(surface, skin, TITLE_BAND, l.title_band, 1.0f);
  // Taken before anything that follows the pointer or the shared state is drawn; such a part would
  // otherwise be frozen into later paints.
  cache.pixels.assign(surface.pixels, surface.pixels + count);
  cache.key = key;
}

void paint_window(UiState& ui, uint32_t* pixels, int32_t width, int32_t height) {
  const Surface surface{width, height, pixels};
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  const Skin& skin = ui.skin;
  const double s = skin.scale;
  const Layout l = compute_layout(s);
  const UiSnapshot snap = take_snapshot();

  paint_static_layer(skin, ui.paint_cache, surface, l);
  paint_title_glyphs(surface, ui, l);
  paint_progress(surface, skin, l, snap.progress);
  draw_nine_slice(surface, skin, INNER_PANE, l.feed_pane, 1.0f);

  ui::update_feed_rows(ui.feed_rows, snap.feed, rect_width(l.feed_text), font_scale(), feed_text_width);
  const FeedView v = feed_view(s, l.feed_text, font_height(FeedFont), ui.feed_rows.rows);
  ui.feed_scroll = std::min(std::max(ui.feed_scroll, 0), v.top_limit);
  paint_scroll_bar(surface, ui, l, v);

  const ButtonLook check = button_look(ui, CheckButton, button_enabled(CheckButton, snap, ui.dev_folder));
  const ButtonLook action = button_look(ui, ActionButton, button_enabled(ActionButton, snap, ui.dev_folder));
  draw_nine_slice(surface, skin, button_image(check), l.check_button, 1.0f);
  draw_nine_slice(surface, skin, button_image(action), l.action_button, 1.0f);

  begin_text(surface);
  paint_texts(ui, l, snap, v);
  paint_button_label(s, CHECK_BUTTON_LABEL, l.check_button, check);
  paint_button_label(s, ui.dev_folder ? CLOSE_BUTTON_LABEL : LAUNCH_BUTTON_LABEL, l.action_button, action);

  const Rect& f = l.frame;
  restore_alpha(surface, {f.left + ui_px(s, 6), f.top + ui_px(s, 6), f.right - ui_px(s, 6), f.bottom - ui_px(s, 6)});
}

}  // namespace ui
