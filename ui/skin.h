#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// Rows of skin_table; the enumerators are the resource names.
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

extern SkinEntry skin_table[SKIN_COUNT];
extern SkinImage banner_image;
extern SkinImage logo_image;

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

extern double ui_scale;
// Counts the calls of load_skin, so that layers built from the images can tell they are stale.
extern uint64_t skin_generation;
extern double font_scale;
extern uint32_t backdrop_colour;

// Half-away-from-zero rounding of v * ui_scale: every UI length goes through this.
int32_t ui_px(double logical);

// Sets ui_scale (anything not above 0.5 means 1.0), remakes the fonts and decodes every image.
void load_skin(double scale);
