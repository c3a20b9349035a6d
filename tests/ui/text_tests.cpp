// Text through the platform's rasteriser: only what holds for any glyph shapes is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/draw.h"
#include "ui/ui_platform.h"

using namespace ui;

namespace {

constexpr uint32_t BACKGROUND = 0xFF204060;

// The box is half open: right and bottom lie one past the last changed pixel, so right - left is a
// width. The starting extremes let the first changed pixel set all four sides, and the box means
// nothing while count is 0.
struct Ink {
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  int64_t count = 0;
};

// Paints one text on an opaque background and returns the box of the pixels it changed.
Ink paint_text(const std::string& text, const Rect& area, int32_t align, bool ellipsis, bool halo, FontId font = StatusFont) {
  const Surface s = ui::presentation_surface(320, 60);
  EXPECT_NE(s.pixels, nullptr);
  // ASSERT cannot be used in a function that returns a value, hence the check and the early
  // return.
  if (s.pixels == nullptr) return {};
  // A known colour everywhere means that whatever differs afterwards was put there by this call.
  std::fill(s.pixels, s.pixels + s.width * s.height, BACKGROUND);
  begin_text(s);
  draw_text(text, area, font, 0xFFFFFF, align, ellipsis, halo);
  // The comparison below includes the alpha byte, so alpha has to be opaque again or a pixel with
  // unchanged colour would count as ink.
  restore_alpha(s, {0, 0, s.width, s.height});
  Ink ink;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      if (s.pixels[y * s.width + x] == BACKGROUND) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x + 1);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y + 1);
      ++ink.count;
    }
  }
  return ink;
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override { create_fonts(1.0); }
  // A test may leave the fonts at 2.0; they outlive the fixture, so they are put back for other
  // suites too.
  void TearDown() override { create_fonts(1.0); }
};

TEST_F(TextTest, EmptyTextDrawsNothingNotEvenTheHalo) {
  EXPECT_EQ(paint_text("", {10, 10, 300, 50}, 0, true, true).count, 0);
}

TEST_F(TextTest, FontsHaveACellHeight) {
  for (int32_t f = 0; f < FONT_COUNT; ++f) {
    const int32_t h = font_height(static_cast<FontId>(f));
    EXPECT_GE(h, font_pixel_height(static_cast<FontId>(f), 1.0)) << f;
    EXPECT_LE(h, 2 * font_pixel_height(static_cast<FontId>(f), 1.0)) << f;
  }
  create_fonts(2.0);
  EXPECT_DOUBLE_EQ(font_scale(), 2.0);
  EXPECT_GE(font_height(FeedFont), 24);
}

TEST_F(TextTest, HaloReachesOnePixelAroundTheGlyphsAtScaleOneAndTwoAtTwo) {
  for (double scale : {1.0, 2.0}) {
    create_fonts(scale);
    // The halo's reach in pixels equals the scale here: ink that starts at 100 starts at 98 with a
    // halo at 2.0. The text is centred so that the halo has room on both sides.
    const int32_t g = static_cast<int32_t>(scale);
    const Rect area{20, 5, 300, 55};
    const Ink plain = paint_text("Fernhollow", area, 1, false, false);
    const Ink haloed = paint_text("Fernhollow", area, 1, false, true);
    ASSERT_GT(plain.count, 0) << scale;
    EXPECT_EQ(haloed.left, plain.left - g) << scale;
    EXPECT_EQ(haloed.right, plain.right + g) << scale;
    EXPECT_EQ(haloed.top, plain.top - g) << scale;
    EXPECT_EQ(haloed.bottom, plain.bottom + g) << scale;
  }
}

TEST_F(TextTest, TextIsClippedToItsRectangle) {
  const Rect area{40, 20, 90, 36};
  const std::string text = "A line far wider than its little rectangle";
  const Ink ink = paint_text(text, area, 0, false, false);
  ASSERT_GT(ink.count, 0);
  EXPECT_GE(ink.left, area.left);
  EXPECT_LE(ink.right, area.right);
  // With the edge at 90 the ink must reach at least 87, which shows that the text ran on up to the
  // clip.
  EXPECT_GT(ink.right, area.right - 4);  // cut at the edge, not ended early
  EXPECT_GE(ink.top, area.top);
  EXPECT_LE(ink.bottom, area.bottom);
  // Each halo pass is clipped to its own shifted rectangle.
  const Ink haloed = paint_text(text, area, 0, false, true);
  EXPECT_GE(haloed.left, area.left - 1);
  EXPECT_LE(haloed.right, area.right + 1);
  EXPECT_GE(haloed.top, area.top - 1);
  EXPECT_LE(haloed.bottom, area.bottom + 1);
}

TEST_F(TextTest, AlignmentAndVerticalCentring) {
  const Rect area{10, 0, 310, 60};
  const Ink left = paint_text("Launch Game", area, 0, false, false);
  const Ink centre = paint_text("Launch Game", area, 1, false, false);
  const Ink right = paint_text("Launch Game", area, 2, false, false);
  ASSERT_GT(left.count, 0);
  // The slack of 3 allows for the blank margin a glyph may have beside its ink.
  EXPECT_LE(left.left - area.left, 3);
  EXPECT_LE(area.right - right.right, 3);
  EXPECT_NEAR((centre.left + centre.right) / 2.0, (area.left + area.right) / 2.0, 3.0);
  // The ink of a line need not sit exactly in the middle of its cell, so its centre may lie up to
  // 4 from 30.
  EXPECT_NEAR((left.top + left.bottom) / 2.0, (area.top + area.bottom) / 2.0, 4.0);
  EXPECT_EQ(left.right - left.left, right.right - right.left);
}

TEST_F(TextTest, EllipsisKeepsALongLineInsideItsRectangle) {
  const Rect area{10, 10, 120, 30};
  const std::string text = "  data/levels/an_extremely_long_file_name_that_does_not_fit.pak";
  const Ink cut = paint_text(text, area, 0, true, false, FeedFont);
  ASSERT_GT(cut.count, 0);
  EXPECT_LE(cut.right, area.right);
  // An ampersand is a character, not a mnemonic prefix.
  const Ink amp = paint_text("&&&", area, 0, false, false);
  const Ink one = paint_text("&", area, 0, false, false);
  // Read as mnemonics, a doubled ampersand would draw as one, and three could not be wider than
  // two.
  EXPECT_GT(amp.right - amp.left, 2 * (one.right - one.left));
}

}  // namespace
