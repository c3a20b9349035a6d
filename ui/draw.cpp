/*
 * Paints in software into a surface of 32-bit pixels with alpha in the top byte and colour
 * channels already multiplied by it. Images go through blit, which draw_nine_slice calls once for
 * each of its nine parts; shadow and gradient blend their own pixels. Text is passed to the
 * platform layer: begin_text names the surface, draw_text adds passes, and restore_alpha flushes
 * them before it touches the pixels.
 */
#include "ui/draw.h"

#include <algorithm>
#include <cmath>

#include "ui/ui_platform.h"

namespace ui {

// Source positions of a nearest-neighbour stretch: first + (span * n) / count for n counting up
// from `start`, stepped without a division per pixel.
struct StretchStep {
  // The current source position; remainder is the fraction left over, in units of 1/count, and
  // stays below count.
  int64_t quotient;
  int64_t remainder;
  int64_t whole;
  int64_t part;
  int64_t count;
};

// A start above 0 serves clipped stretches. For span 3, count 5 and start 2, the product 6 gives
// position 1 and remainder 1; the next steps give 1 and then 2, as 9/5 and 12/5 do.
static StretchStep stretch_start(int64_t first, int64_t span, int64_t count, int64_t start) {
  const int64_t product = span * start;
  return {first + product / count, product % count, span / count, span % count, count};
}

static void stretch_next(StretchStep& step) {
  step.quotient += step.whole;
  step.remainder += step.part;
  // One subtraction is enough: remainder and part are both below count, so their sum is below
  // twice count.
  if (step.remainder >= step.count) {
    step.remainder -= step.count;
    ++step.quotient;
  }
}

// Alpha is kept and each channel is capped at it, because a premultiplied channel may not exceed
// its alpha. With factor 1.5, 0x80604020 has channels 96, 64 and 32, which become 128 (capped from
// 144), 96 and 48. The factor must not be negative.
static uint32_t scale_colour(uint32_t pixel, float factor) {
  const uint32_t a = pixel >> 24;
  auto channel = [&](int shift) {
    const auto c = static_cast<float>((pixel >> shift) & 0xFF);
    const auto scaled = static_cast<uint32_t>(c * factor);
    return std::min(scaled, a) << shift;
  };
  return (a << 24) | channel(16) | channel(8) | channel(0);
}

void blit(const Surface& target, const SkinImage& image, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx,
          int32_t dy, int32_t dw, int32_t dh, float factor) {
  // Only the target is clipped below; the source rectangle has to lie inside the image.
  if (is_empty(image) || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || target.pixels == nullptr) return;
  const int64_t x0 = std::max<int64_t>(dx, 0);
  // Added in 64 bits, so a far-off destination cannot overflow before it is clipped.
  const int64_t x1 = std::min<int64_t>(int64_t{dx} + dw, target.width);
  const int64_t y0 = std::max<int64_t>(dy, 0);
  const int64_t y1 = std::min<int64_t>(int64_t{dy} + dh, target.height);
  if (x0 >= x1 || y0 >= y1) return;

  const bool plain = factor == 1.0f;
  // Starts at the number of rows clipped off the top, so the visible part shows the same source
  // rows as it would unclipped.
  StretchStep row = stretch_start(sy, sh, dh, y0 - dy);
  for (int64_t y = y0; y < y1; ++y, stretch_next(row)) {
    const uint32_t* src = image.pixels.data() + row.quotient * image.width;
    uint32_t* dst = target.pixels + y * target.width;
    StretchStep col = stretch_start(sx, sw, dw, x0 - dx);
    for (int64_t x = x0; x < x1; ++x, stretch_next(col)) {
      const uint32_t pixel = src[col.quotient];
      blend_pixel(dst[x], plain ? pixel : scale_colour(pixel, factor));
    }
  }
}

// Edges of the three bands along one axis; corners are squeezed in proportion when the two
// slices do not fit.
static void nine_slice_edges(int32_t first, int32_t last, int32_t lead, int32_t trail, int32_t out[4]) {
  out[0] = first;
  out[1] = first + lead;
  out[2] = last - trail;
  out[3] = last;
  const int32_t extent = last - first;
  if (lead + trail > extent) {
    // With lead 10, trail 30 and extent 20 the split is 10 * 20 / 40 = 5: the corners get 5 and 15
    // and the middle band is empty.
    const int64_t split = int64_t{lead} * extent / std::max(1, lead + trail);
    out[1] = out[2] = first + static_cast<int32_t>(split);
  }
}

void draw_nine_slice(const Surface& target, const Skin& skin, SkinId id, const Rect& dest, float factor) {
  const SkinEntry& entry = skin.table[id];
  const SkinImage& image = entry.image;
  if (is_empty(image)) return;
  const int32_t w = image.width;
  const int32_t h = image.height;
  // Capping each slice at half the image keeps the two from overlapping, so the source's middle
  // band is never negative: a width of 7 leaves at least 7 - 3 - 3 = 1.
  const int32_t sl = std::min(ui_px(skin.scale, entry.left), w / 2);
  const int32_t st = std::min(ui_px(skin.scale, entry.top), h / 2);
  const int32_t sr = std::min(ui_px(skin.scale, entry.right), w / 2);
  const int32_t sb = std::min(ui_px(skin.scale, entry.bottom), h / 2);

  int32_t dxs[4];
  int32_t dys[4];
  nine_slice_edges(dest.left, dest.right, sl, sr, dxs);
  nine_slice_edges(dest.top, dest.bottom, st, sb, dys);
  const int32_t sxs[4] = {0, sl, w - sr, w};
  const int32_t sys[4] = {0, st, h - sb, h};

  // The corners keep their size unless squeezed, while the middle bands stretch. blit returns at
  // once for an empty band.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      blit(target, image, sxs[j], sys[i], sxs[j + 1] - sxs[j], sys[i + 1] - sys[i], dxs[j], dys[i],
           dxs[j + 1] - dxs[j], dys[i + 1] - dys[i], factor);
    }
  }
}

static constexpr double SHADOW_ALPHA = 110.0;

// Alpha of the shadow at distance d outside the rounded rectangle (reach t); 0 draws nothing.
static uint32_t shadow_alpha(double d, double t) {
  if (d >= t) return 0;
  if (d <= 0) return static_cast<uint32_t>(SHADOW_ALPHA);
  // Falls off with the square: halfway out, k is 0.5 and the alpha is 110 * 0.25, cut to 27.
  const double k = 1.0 - d / t;
  return static_cast<uint32_t>(SHADOW_ALPHA * (k * k));
}

void draw_frame_shadow(const Surface& target, double scale, const Rect& frame) {
  if (target.pixels == nullptr) return;
  const int64_t r = ui_px(scale, 10);
  const double reach = static_cast<double>(ui_px(scale, 12));
  const int64_t o = ui_px(scale, 3);
  for (int64_t y = 0; y < target.height; ++y) {
    // Rows between this one and the frame inset by the corner radius, with the shadow moved down
    // by o. With top 20, r 10 and o 3 the inset starts at 33, so row 23 has dy 10 and distance 0,
    // the shadow's edge. The + 1 is there because bottom is exclusive.
    const int64_t dy = std::max({int64_t{frame.top} + o + r - y, int64_t{0}, y - (frame.bottom + o - r) + 1});
    // Between the rounded corners dx is 0, so the distance depends on the row alone.
    const uint32_t straight = shadow_alpha(std::sqrt(static_cast<double>(dy * dy)) - r, reach) << 24;
    uint32_t* row = target.pixels + y * target.width;
    for (int64_t x = 0; x < target.width; ++x) {
      const int64_t dx = std::max({int64_t{frame.left} + r - x, int64_t{0}, x - (frame.right - r) + 1});
      uint32_t shade = straight;
      if (dx != 0) {
        const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy)) - static_cast<double>(r);
        // Only the alpha byte is set, which is premultiplied black.
        shade = shadow_alpha(d, reach) << 24;
      }
      if (shade != 0) blend_pixel(row[x], shade);
    }
  }
}

void overlay_rows(const Surface& target, const Rect& area, uint32_t colour) {
  const int32_t ah = area.bottom - area.top;
  if (ah <= 0 || target.pixels == nullptr) return;
  const uint32_t r = (colour >> 16) & 0xFF;
  const uint32_t g = (colour >> 8) & 0xFF;
  const uint32_t b = colour & 0xFF;
  const int32_t x0 = std::max(area.left, 0);
  const int32_t x1 = std::min(area.right, target.width);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    if (y < 0 || y >= target.height) continue;
    // Measured from the area's own top, not from the first visible row, so clipping does not shift
    // the gradient.
    const double f = static_cast<double>(y - area.top) / ah;
    const double k = std::clamp((f - 0.45) / 0.55, 0.0, 1.0);
    // The larger of two ramps: one fades from 70 at the top, the other rises from 45% of the
    // height towards 255. At the middle they give 35 and 23, so 35 is used.
    const auto a = static_cast<uint32_t>(
        std::max(static_cast<int32_t>(k * 255), static_cast<int32_t>((1 - f) * 70)));
    const uint32_t pixel = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
    uint32_t* row = target.pixels + static_cast<int64_t>(y) * target.width;
    for (int32_t x = x0; x < x1; ++x) blend_pixel(row[x], pixel);
  }
}

void begin_text(const Surface& surface) {
  ui::begin_text_target(surface);
}

void draw_text(const std::string& text, const Rect& area, FontId font, uint32_t colour,
               int32_t align, bool ellipsis, bool halo) {
  if (text.empty()) return;
  if (halo) {
    // At least 1, because the loops below step by g and would never end with 0. The eight shifted
    // copies go first so that the text itself lies on top.
    const int32_t g = std::max(1, static_cast<int32_t>(std::lround(font_scale())));
    for (int32_t dy = -g; dy <= g; dy += g) {
      for (int32_t dx = -g; dx <= g; dx += g) {
        if (dx == 0 && dy == 0) continue;
        const Rect shifted{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy};
        ui::draw_text_pass(text, shifted, font, HALO_COLOUR, align, ellipsis);
      }
    }
  }
  ui::draw_text_pass(text, area, font, colour, align, ellipsis);
}

void restore_alpha(const Surface& target, const Rect& area) {
  ui::flush_text();
  if (target.pixels == nullptr) return;
  const int32_t x0 = std::max(area.left, 0);
  const int32_t x1 = std::min(area.right, target.width);
  const int32_t y0 = std::max(area.top, 0);
  const int32_t y1 = std::min(area.bottom, target.height);
  for (int32_t y = y0; y < y1; ++y) {
    uint32_t* row = target.pixels + static_cast<int64_t>(y) * target.width;
    // Makes the pixel opaque and leaves its colour, so the area must be one that is meant to have
    // no transparency.
    for (int32_t x = x0; x < x1; ++x) row[x] |= 0xFF000000u;
  }
}

}  // namespace ui
