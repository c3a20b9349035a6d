#pragma once
// Drawing into a surface: pixels, images, nine-slices, shadows and text.
#include <cstdint>
#include <string>

#include "ui/skin.h"

namespace ui {

// Device-pixel edges; a point is inside when left <= x < right and top <= y < bottom.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

inline int32_t rect_width(const Rect& r) { return r.right - r.left; }
inline int32_t rect_height(const Rect& r) { return r.bottom - r.top; }

// The window's pixels in the SkinImage format. The surface does not own them: on Windows
// they belong to a DIB section, elsewhere to the presentation cache or to a test.
struct Surface {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t* pixels = nullptr;
};

// The colour every haloed text is outlined with (0xRRGGBB).
constexpr uint32_t HALO_COLOUR = 0x1A0800;

// Premultiplied source-over. The source must be validly premultiplied: channels add
// without saturation.
inline void blend_pixel(uint32_t& dst, uint32_t src) {
  const uint32_t a = src >> 24;
  if (a == 255) {
    dst = src;
    return;
  }
  if (a == 0) return;
  const uint32_t inv = 255 - a;
  uint32_t ag = ((dst >> 8) & 0x00FF00FF) * inv;
  uint32_t rb = (dst & 0x00FF00FF) * inv;
  ag = ((ag + ((ag >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
  rb = ((rb + ((rb >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
  dst = src + ((ag << 8) | rb);
}

// The drawing below goes into `target`, clipped to it; a target without pixels takes nothing.

// Nearest-neighbour stretch of the source rectangle onto the destination rectangle; a factor
// other than 1.0 scales the colour channels.
void blit(const Surface& target, const SkinImage& image, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx,
          int32_t dy, int32_t dw, int32_t dh, float factor);
// The skin's image `id` in nine slices, its insets taken at the skin's scale.
void draw_nine_slice(const Surface& target, const Skin& skin, SkinId id, const Rect& dest, float factor);
// The soft shadow of the frame, moved down and with rounded corners, over the whole target.
void draw_frame_shadow(const Surface& target, double scale, const Rect& frame);
// The banner's vertical fade in the colour's red, green and blue (its alpha is ignored).
void overlay_rows(const Surface& target, const Rect& area, uint32_t colour);

// Texts come after every image of a paint: begin_text, the draw_text calls, restore_alpha.
void begin_text(const Surface& surface);
// align: 0 left, 1 centre, 2 right. colour is 0xRRGGBB. The halo reaches as far as the
// fonts' scale says (font_scale).
void draw_text(const std::string& text, const Rect& area, FontId font, uint32_t colour,
               int32_t align, bool ellipsis, bool halo);
// Makes the area (clipped to the target, the one of begin_text) opaque, keeping the colours.
void restore_alpha(const Surface& target, const Rect& area);

}  // namespace ui
