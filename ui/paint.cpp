#include "ui/paint.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/options.h"
#include "core/strings.h"
#include "ui/controls.h"
#include "ui/draw.h"
#include "ui/layout.h"
#include "ui/skin.h"
#include "ui/texts.h"
#include "ui/ui_platform.h"

int32_t feed_scroll = 0;

constexpr uint32_t GOLD = 0xFFD133;
constexpr uint32_t WARM = 0xF2CC73;
constexpr uint32_t PALE = 0xF0EBE0;
constexpr uint32_t DIM = 0x80735A;

UiSnapshot take_snapshot() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return {shared_state.status, shared_state.detail, shared_state.progress,
          shared_state.running, shared_state.launch_ready, shared_state.feed};
}

FeedView feed_view(const Rect& feed_text, int32_t cell_height, size_t lines) {
  FeedView v;
  v.pitch = ui_px(2) + std::max(1, cell_height);
  v.visible = std::max(1, rect_height(feed_text) / v.pitch);
  v.count = static_cast<int32_t>(std::min<size_t>(lines, INT32_MAX));
  v.excess = v.count - v.visible;
  v.top_limit = std::max(0, v.excess);
  return v;
}

Rect scroll_thumb(const Rect& track, const FeedView& v, int32_t scroll) {
  const int32_t th = rect_height(track);
  const int32_t tb = std::max(ui_px(24), static_cast<int32_t>(int64_t{v.visible} * th / std::max(1, v.count)));
  const auto offset = static_cast<int32_t>(int64_t{v.top_limit - scroll} * (th - tb) / std::max(1, v.top_limit));
  return {track.left, track.top + offset, track.right, track.top + offset + tb};
}

static void paint_banner(const Layout& l) {
  const int32_t bw = rect_width(l.banner);
  const int32_t bh = rect_height(l.banner);
  if (!is_empty(banner_image)) {
    const int32_t iw = banner_image.width;
    const int32_t ih = banner_image.height;
    const int32_t cw = std::min(iw, bw);
    const int32_t ch = std::min(ih, bh);
    const int32_t sx = std::max(0, (iw - bw) / 2);
    const int32_t sy = std::max(0, static_cast<int32_t>((ih - bh) * 0.4));
    blit(banner_image, sx, sy, cw, ch, l.banner.left, l.banner.top, cw, ch, 1.0f);
  }
  overlay_rows(l.banner, backdrop_colour);
  if (!is_empty(logo_image)) {
    const int32_t lw = logo_image.width;
    const int32_t lh = logo_image.height;
    blit(logo_image, 0, 0, lw, lh, l.banner.left + (bw - lw) / 2, l.banner.top + (bh - lh) / 2 - ui_px(6),
         lw, lh, 1.0f);
  }
  draw_nine_slice(DIVIDER, {l.banner.left + ui_px(4), l.banner.bottom - ui_px(5), l.banner.right - ui_px(4),
                            l.banner.bottom + ui_px(3)},
                  1.0f);
}

static void paint_title_glyphs(const Layout& l) {
  const SkinImage& close = skin_table[CLOSE_X].image;
  if (!is_empty(close)) {
    const int32_t fw = close.width / 4;
    int32_t frame = 0;
    if (hover_target == CloseBox) frame = pressed_target == CloseBox ? 2 : 1;
    blit(close, frame * fw, 0, fw, close.height, l.close_box.left, l.close_box.top, rect_width(l.close_box),
         rect_height(l.close_box), 1.0f);
  }
  const SkinImage& minus = skin_table[BTN_MINUS].image;
  float factor = 1.0f;
  if (hover_target == MinimiseBox) factor = pressed_target == MinimiseBox ? 0.65f : 1.25f;
  blit(minus, 0, 0, minus.width, minus.height, l.minimise_box.left, l.minimise_box.top,
       rect_width(l.minimise_box), rect_height(l.minimise_box), factor);
}

static void paint_progress(const Layout& l, int32_t progress) {
  draw_nine_slice(BAR_FRAME, l.progress_bar, 1.0f);
  if (progress <= 0) return;
  const Rect& bar = l.progress_bar;
  const int32_t i = ui_px(3);
  const SkinImage& fill = skin_table[BAR_FILL].image;
  const int32_t width = static_cast<int32_t>(int64_t{bar.right - i - i - bar.left} * progress / 100);
  blit(fill, 0, 0, fill.width, fill.height, bar.left + i, bar.top + i, width, bar.bottom - i - (bar.top + i),
       1.0f);
}

static void paint_scroll_bar(const Layout& l, const FeedView& v) {
  if (v.count <= v.visible) return;
  draw_nine_slice(SCROLL_TRACK, l.scroll_track, 1.0f);
  draw_nine_slice(SCROLL_GRABBER, scroll_thumb(l.scroll_track, v, feed_scroll), 1.0f);
}

struct ButtonLook {
  bool enabled;
  bool hovered;
  bool pressed;
};

static ButtonLook button_look(HitTarget target, bool enabled) {
  const bool hovered = enabled && hover_target == target;
  return {enabled, hovered, hovered && pressed_target == target};
}

static SkinId button_image(const ButtonLook& look) {
  if (!look.enabled) return BUTTON_DISABLED;
  if (look.pressed) return BUTTON_PRESSED;
  return look.hovered ? BUTTON_HOVER : BUTTON_NORMAL;
}

static void paint_button_label(const std::string& label, Rect area, const ButtonLook& look) {
  uint32_t colour = WARM;
  if (!look.enabled) colour = DIM;
  else if (look.hovered) colour = GOLD;
  if (look.pressed) {
    area.top += ui_px(1);
    area.bottom += ui_px(1);
  }
  draw_text(label, area, ButtonFont, colour, 1, false, true);
}

static void paint_texts(const Layout& l, const UiSnapshot& snap, const FeedView& v) {
  const Rect& band = l.title_band;
  draw_text(dev_folder ? DEV_WINDOW_TITLE : WINDOW_TITLE,
            {band.left + ui_px(60), band.top, band.right - ui_px(60), band.bottom}, TitleFont, GOLD, 1, false, true);

  Rect status = l.status_line;
  if (snap.progress > 0) status.right -= ui_px(50);
  draw_text(snap.status, status, StatusFont, WARM, 0, true, true);
  if (snap.progress > 0)
    draw_text(string_printf("%d%%", snap.progress), l.status_line, SmallFont, GOLD, 2, false, true);
  draw_text(snap.detail, l.detail_line, SmallFont, PALE, 0, true, true);

  const int32_t first = std::max(0, v.excess - feed_scroll);
  for (int32_t n = 0; first + n < v.count && n < v.visible; ++n) {
    const FeedLine& line = snap.feed[static_cast<size_t>(first + n)];
    const Rect row{l.feed_text.left, l.feed_text.top + n * v.pitch, l.feed_text.right,
                   l.feed_text.top + (n + 1) * v.pitch};
    draw_text(line.text, row, FeedFont, line.color, 0, true, false);
  }
}

// What the first paint steps depend on. None of it follows the shared state or the pointer.
struct StaticKey {
  int32_t width = 0;
  int32_t height = 0;
  double scale = 0;
  uint64_t generation = 0;
  uint32_t backdrop = 0;
  const uint32_t* images[5] = {};
  int32_t sizes[5][2] = {};

  bool operator==(const StaticKey&) const = default;
};

static StaticKey static_key(int32_t width, int32_t height) {
  StaticKey key;
  key.width = width;
  key.height = height;
  key.scale = ui_scale;
  key.generation = skin_generation;
  key.backdrop = backdrop_colour;
  const SkinImage* images[5] = {&skin_table[WINDOW_FRAME].image, &skin_table[DIVIDER].image,
                                &skin_table[TITLE_BAND].image, &banner_image, &logo_image};
  for (int i = 0; i < 5; ++i) {
    key.images[i] = images[i]->pixels.data();
    key.sizes[i][0] = images[i]->width;
    key.sizes[i][1] = images[i]->height;
  }
  return key;
}

// The cleared surface with the shadow, the frame, the banner with its fade and logo, the
// divider and the title band: the same pixels on every paint until the skin or the size
// changes, so they are drawn once and copied after that. The shadow alone is a square root
// per surface pixel.
struct StaticLayer {
  StaticKey key;
  std::vector<uint32_t> pixels;
};

static StaticLayer static_layer;

static void paint_static_layer(const Surface& surface, const Layout& l) {
  const size_t count = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
  const StaticKey key = static_key(surface.width, surface.height);
  if (static_layer.pixels.size() == count && static_layer.key == key) {
    std::memcpy(surface.pixels, static_layer.pixels.data(), count * sizeof(uint32_t));
    return;
  }
  std::memset(surface.pixels, 0, count * sizeof(uint32_t));
  draw_frame_shadow(l.frame);
  draw_nine_slice(WINDOW_FRAME, l.frame, 1.0f);
  paint_banner(l);
  draw_nine_slice(TITLE_BAND, l.title_band, 1.0f);
  static_layer.pixels.assign(surface.pixels, surface.pixels + count);
  static_layer.key = key;
}

void paint_window(uint32_t* pixels, int32_t width, int32_t height) {
  const Surface surface{width, height, pixels};
  set_draw_target(surface);
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  const Layout l = compute_layout();
  const UiSnapshot snap = take_snapshot();

  paint_static_layer(surface, l);
  paint_title_glyphs(l);
  paint_progress(l, snap.progress);
  draw_nine_slice(INNER_PANE, l.feed_pane, 1.0f);

  const FeedView v = feed_view(l.feed_text, font_height(FeedFont), snap.feed.size());
  feed_scroll = std::min(std::max(feed_scroll, 0), v.top_limit);
  paint_scroll_bar(l, v);

  const bool check_enabled = !snap.running;
  const bool action_enabled = !snap.running && (snap.launch_ready || dev_folder);
  const ButtonLook check = button_look(CheckButton, check_enabled);
  const ButtonLook action = button_look(ActionButton, action_enabled);
  draw_nine_slice(button_image(check), l.check_button, 1.0f);
  draw_nine_slice(button_image(action), l.action_button, 1.0f);

  begin_text(surface);
  paint_texts(l, snap, v);
  paint_button_label(CHECK_BUTTON_LABEL, l.check_button, check);
  paint_button_label(dev_folder ? CLOSE_BUTTON_LABEL : LAUNCH_BUTTON_LABEL, l.action_button, action);

  const Rect& f = l.frame;
  restore_alpha({f.left + ui_px(6), f.top + ui_px(6), f.right - ui_px(6), f.bottom - ui_px(6)});
}
