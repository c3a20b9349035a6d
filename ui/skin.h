#pragma once
// The skin: its images, fonts and colours at a display scale.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// A decoded image: premultiplied BGRA words (0xAARRGGBB), top row first, stride width * 4.
// Every colour channel is at most the alpha. The empty image is 0 x 0 with no pixels.
struct SkinImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

inline bool is_empty(const SkinImage& image) {
  return image.width <= 0 || image.height <= 0 || image.pixels.empty();
}

// Rows of Skin::table; the enumerators are the resource names.
enum SkinId : int32_t {
  WINDOW_FRAME,
  TITLE_BAND,
  INNER_PANE,
  BAR_FRAME,
  BAR_FILL,
  BUTTON_NORMAL,
  BUTTON_HOVER,
  BUTTON_PRESSED,
  BUTTON_DISABLED,
  SCROLL_TRACK,
  SCROLL_GRABBER,
  CLOSE_X,
  BTN_MINUS,
  DIVIDER,
};
constexpr int32_t SKIN_COUNT = 14;

// Insets are logical pixels at scale 1.0; draw_nine_slice scales them.
struct SkinEntry {
  std::string name;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  SkinImage image;
};

// The skin of one window, decoded at its scale.
struct Skin {
  // The resource names with their nine-slice insets, and the images once loaded.
  SkinEntry table[SKIN_COUNT] = {
      {"WINDOW_FRAME", 20, 20, 20, 20, {}},
      {"TITLE_BAND", 58, 0, 58, 0, {}},
      {"INNER_PANE", 14, 14, 14, 14, {}},
      {"BAR_FRAME", 8, 0, 8, 0, {}},
      {"BAR_FILL", 0, 0, 0, 0, {}},
      {"BUTTON_NORMAL", 8, 8, 8, 8, {}},
      {"BUTTON_HOVER", 8, 8, 8, 8, {}},
      {"BUTTON_PRESSED", 8, 8, 8, 8, {}},
      {"BUTTON_DISABLED", 8, 8, 8, 8, {}},
      {"SCROLL_TRACK", 0, 6, 0, 6, {}},
      {"SCROLL_GRABBER", 0, 6, 0, 6, {}},
      {"CLOSE_X", 0, 0, 0, 0, {}},
      {"BTN_MINUS", 0, 0, 0, 0, {}},
      {"DIVIDER", 9, 0, 9, 0, {}},
  };
  SkinImage banner;
  SkinImage logo;
  // The display scale the images are fitted to (DPI / 96): every UI length is taken at it.
  double scale = 1.0;
  // Counts the calls of load_skin, so that layers built from the images can tell they are stale.
  uint64_t generation = 0;
  // The frame's centre pixel, which the banner fades into.
  uint32_t backdrop = 0xFF120F0C;
};

enum FontId : int32_t {
  TitleFont = 0,
  StatusFont = 1,
  SmallFont = 2,
  ButtonFont = 3,
  FeedFont = 4,
};
constexpr int32_t FONT_COUNT = 5;

// What each platform builds its fonts from; the pixel height is the em height.
struct FontSpec {
  const char* face;
  int32_t height;  // logical pixels at scale 1.0
  int32_t weight;  // 400 normal, 600 semibold
  bool monospace;
};
extern const FontSpec FONT_SPECS[FONT_COUNT];
int32_t font_pixel_height(FontId font, double scale);

// Half-away-from-zero rounding of logical * scale: every UI length goes through this.
int32_t ui_px(double scale, double logical);

// Sets the skin's scale (anything not above 0.5 means 1.0), remakes the fonts and decodes
// every image.
void load_skin(Skin& skin, double scale);

}  // namespace ui
