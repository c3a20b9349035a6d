#include "ui/skin.h"

#include <algorithm>
#include <cmath>

#include "ui/ui_platform.h"

namespace ui {

const FontSpec FONT_SPECS[FONT_COUNT] = {
    {"Segoe UI", 15, 600, false},
    {"Segoe UI", 16, 600, false},
    {"Segoe UI", 12, 400, false},
    {"Segoe UI", 14, 600, false},
    {"Consolas", 12, 400, true},
};

// The art's stored sizes, fixed here rather than read from the files.
constexpr double BANNER_STORED_W = 1600.0;
constexpr double BANNER_STORED_H = 500.0;
constexpr double LOGO_STORED_W = 840.0;
constexpr double LOGO_STORED_H = 192.0;

int32_t font_pixel_height(FontId font, double scale) {
  return static_cast<int32_t>(std::lround(FONT_SPECS[font].height * scale));
}

int32_t ui_px(double scale, double logical) { return static_cast<int32_t>(std::lround(logical * scale)); }

static void load_banner_and_logo(Skin& skin, double s) {
  // The same rounding as the banner rectangle of the layout, so the picture covers it.
  const double bw = static_cast<double>(std::lround(580 * s));
  const double bh = static_cast<double>(std::lround(150 * s));
  // The larger factor covers both sides: at scale 1.0, max(150 / 500, 580 / 1600) = 0.3625 gives
  // 580 x 181.25.
  const double factor = std::max(bh / BANNER_STORED_H, bw / BANNER_STORED_W);
  skin.banner = load_skin_image("BANNER", factor, 0, 0);

  const auto lw = static_cast<int32_t>(std::lround(380 * s));
  // The height follows from the rounded width: 380 gives 86.86, so 87.
  const auto lh = static_cast<int32_t>(std::lround(lw * LOGO_STORED_H / LOGO_STORED_W));
  skin.logo = load_skin_image("LOGO", 0.0, lw, lh);
}

void load_skin(Skin& skin, double scale) {
  // Written so that NaN also lands on 1.0.
  const double s = scale > 0.5 ? scale : 1.0;
  skin.scale = s;
  // Rises even when the scale stays the same, as the images are decoded anew.
  ++skin.generation;
  create_fonts(s);
  for (SkinEntry& entry : skin.table) entry.image = load_skin_image(entry.name, s * 0.25, 0, 0);

  const SkinImage& frame = skin.table[WINDOW_FRAME].image;
  // Needs the table loaded above; without a frame image the earlier backdrop stays.
  if (!is_empty(frame)) {
    const size_t index = static_cast<size_t>(frame.height / 2) * static_cast<size_t>(frame.width) +
                         static_cast<size_t>(frame.width / 2);
    skin.backdrop = frame.pixels[index];
  }
  load_banner_and_logo(skin, s);
}

}  // namespace ui
