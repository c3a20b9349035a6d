// The compositing primitives on plain pixel buffers, with the exact numbers they must give.
#include <gtest/gtest.h>

#include <vector>

#include "ui/draw.h"
#include "ui/skin.h"

using namespace ui;

namespace {

// surface points into pixels, so pixels has to be declared, and thus built, first. A copied Canvas
// would still draw into the vector of the original.
struct Canvas {
  std::vector<uint32_t> pixels;
  Surface surface;
  Canvas(int32_t w, int32_t h, uint32_t fill = 0)
      : pixels(static_cast<size_t>(w) * h, fill), surface{w, h, pixels.data()} {}
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * surface.width + x]; }
};

SkinImage solid(int32_t w, int32_t h, uint32_t pixel) {
  return {w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, pixel)};
}

// Every pixel distinct: 0xFF000000 | (x << 8) | y.
SkinImage numbered(int32_t w, int32_t h) {
  SkinImage image{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
  // The column lands in bits 8 to 15 and the row in bits 0 to 7, so tests get the source column
  // back with (pixel >> 8) & 0xFF. Sizes up to 256 keep the two apart.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) image.pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | (x << 8) | y;
  return image;
}

// Each test gets a fresh Skin, so a changed scale or image does not reach the next one.
class DrawTest : public ::testing::Test {
 protected:
  Skin skin;
};

TEST_F(DrawTest, BlendPixelCases) {
  struct Case {
    uint32_t dst, src, expected;
  };
  // Colours are premultiplied: the result is source + destination * (255 - alpha) / 255 in each
  // channel, alpha included. For 0x40202020 over opaque black the colours stay 0x20 and the alpha
  // is 64 + 191 = 255.
  const Case cases[] = {
      {0xFF102030, 0xFF405060, 0xFF405060},  // opaque source replaces
      {0xFF102030, 0x00000000, 0xFF102030},  // transparent source leaves
      {0xFFFFFFFF, 0x80000000, 0xFF7F7F7F},  // 255 * 127 / 255 rounds to 127
      {0x00000000, 0x6E000000, 0x6E000000},  // over nothing the source stays
      {0xFF000000, 0x40202020, 0xFF202020},
      {0xFFFFFFFF, 0x01010101, 0xFFFFFFFF},  // no carry into the next channel
  };
  for (const Case& c : cases) {
    uint32_t dst = c.dst;
    blend_pixel(dst, c.src);
    EXPECT_EQ(dst, c.expected) << std::hex << c.dst << " " << c.src;
  }
}

TEST_F(DrawTest, BlitOnePixelFillsTheWholeDestination) {
  Canvas canvas(12, 12);
  // One source pixel becomes 10x10 at (1, 1), which leaves a border of one pixel on the 12x12
  // canvas.
  blit(canvas.surface, solid(1, 1, 0xFF336699), 0, 0, 1, 1, 1, 1, 10, 10, 1.0f);
  int filled = 0;
  for (uint32_t p : canvas.pixels) filled += p == 0xFF336699;
  // The count alone would miss a shifted square, so the corner pixels are checked as well.
  EXPECT_EQ(filled, 100);
  EXPECT_EQ(canvas.at(0, 0), 0u);
  EXPECT_EQ(canvas.at(11, 11), 0u);
  EXPECT_EQ(canvas.at(10, 10), 0xFF336699u);
}

TEST_F(DrawTest, BlitClipsButKeepsTheUnclippedSourcePositions) {
  Canvas canvas(8, 8);
  const SkinImage image = numbered(4, 4);
  // 4x4 stretched to 8x8 at (-4, -2): only columns 0..3, rows 0..5 are on the surface.
  blit(canvas.surface, image, 0, 0, 4, 4, -4, -2, 8, 8, 1.0f);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // The offset of the destination is added back before halving: surface pixel (0, 0) shows
      // source column 2, row 1. Clipping that restarted the source at 0 would show column 0, row
      // 0.
      const uint32_t expected = (x < 4 && y < 6) ? image.pixels[static_cast<size_t>((y + 2) / 2) * 4 + (x + 4) / 2] : 0u;
      EXPECT_EQ(canvas.at(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(DrawTest, BlitStretchNeverRoundsSourcePositionsUp) {
  Canvas canvas(7, 1);
  const SkinImage image = numbered(3, 1);
  blit(canvas.surface, image, 0, 0, 3, 1, 0, 0, 7, 1, 1.0f);
  // At x = 2 the position is 6 / 7, which rounding would turn into column 1; at x = 6 it is 18 /
  // 7, so column 2.
  const int expected_columns[] = {0, 0, 0, 1, 1, 2, 2};  // 3 * x / 7
  for (int32_t x = 0; x < 7; ++x) EXPECT_EQ((canvas.at(x, 0) >> 8) & 0xFF, uint32_t(expected_columns[x])) << x;
}

TEST_F(DrawTest, BlitSkipsEmptyImagesAndDegenerateRectangles) {
  Canvas canvas(4, 4);
  const SkinImage image = solid(2, 2, 0xFFFFFFFF);
  // In turn: no image, a source width of 0, a negative height, and a place off the surface. The
  // other image is solid white, so a stray write would show.
  blit(canvas.surface, SkinImage{}, 0, 0, 1, 1, 0, 0, 4, 4, 1.0f);
  blit(canvas.surface, image, 0, 0, 0, 2, 0, 0, 4, 4, 1.0f);
  blit(canvas.surface, image, 0, 0, 2, 2, 0, 0, 4, -1, 1.0f);
  blit(canvas.surface, image, 0, 0, 2, 2, 4, 0, 4, 4, 1.0f);  // wholly right of the surface
  for (uint32_t p : canvas.pixels) EXPECT_EQ(p, 0u);
}

TEST_F(DrawTest, BlitColourFactorInSinglePrecision) {
  struct Case {
    uint32_t source;
    float factor;
    uint32_t expected;
  };
  // The cap keeps colour at or below alpha, as premultiplied pixels require. The table holds the
  // source pixel after the factor, before blending.
  const Case cases[] = {
      {0xC8B40000, 1.25f, 0xC8C80000},  // red 180 * 1.25 = 225, capped at the alpha 200
      {0xFF640000, 0.65f, 0xFF410000},  // red 100 -> 65
      {0xFFB40000, 0.65f, 0xFF740000},  // red 180 -> 116 (116.99999 in single precision)
      {0xFF102030, 1.0f, 0xFF102030},
  };
  for (const Case& c : cases) {
    Canvas canvas(1, 1, 0xFF000000);
    blit(canvas.surface, solid(1, 1, c.source), 0, 0, 1, 1, 0, 0, 1, 1, c.factor);
    // A translucent result still has to be blended with the black canvas: 0xC8C80000 gives
    // 0xFFC80000. Opaque ones replace it and compare directly.
    const uint32_t expected = (c.source >> 24) == 255 ? c.expected : [&] {
      uint32_t d = 0xFF000000;
      blend_pixel(d, c.expected);
      return d;
    }();
    EXPECT_EQ(canvas.at(0, 0), expected) << std::hex << c.source << " x " << c.factor;
  }
}

TEST_F(DrawTest, NineSliceCopiesCornersUnchanged) {
  skin.table[WINDOW_FRAME].image = numbered(128, 128);
  Canvas canvas(640, 560);
  // The insets are 20 here. The right corners start at 612 - 20 = 592 and the bottom ones at 529 -
  // 20 = 509; in the source both start at 128 - 20 = 108.
  draw_nine_slice(canvas.surface, skin, WINDOW_FRAME, {12, 9, 612, 529}, 1.0f);
  const SkinImage& image = skin.table[WINDOW_FRAME].image;
  auto src = [&](int32_t x, int32_t y) { return image.pixels[static_cast<size_t>(y) * 128 + x]; };
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      EXPECT_EQ(canvas.at(12 + x, 9 + y), src(x, y));
      EXPECT_EQ(canvas.at(592 + x, 9 + y), src(108 + x, y));
      EXPECT_EQ(canvas.at(12 + x, 509 + y), src(x, 108 + y));
      EXPECT_EQ(canvas.at(592 + x, 509 + y), src(108 + x, 108 + y));
    }
  }
  // Edges stretch along one axis only, the centre both ways.
  EXPECT_EQ(canvas.at(12 + 5, 9 + 20), src(5, 20));
  EXPECT_EQ(canvas.at(12 + 20, 9 + 5), src(20, 5));
  // Right and bottom are exclusive: (611, 528) is the last pixel drawn, and column 612 stays
  // empty.
  EXPECT_EQ(canvas.at(611, 528), src(127, 127));
  EXPECT_EQ(canvas.at(11, 9), 0u);
  EXPECT_EQ(canvas.at(612, 528), 0u);
}

TEST_F(DrawTest, NineSliceSqueezesCornersThatDoNotFit) {
  skin.table[WINDOW_FRAME].image = numbered(128, 128);
  Canvas canvas(30, 128);
  draw_nine_slice(canvas.surface, skin, WINDOW_FRAME, {0, 0, 30, 128}, 1.0f);
  // 20 + 20 columns into 30: 15 each, from source columns 0..19 and 108..127; no middle.
  for (int32_t x = 0; x < 15; ++x) {
    // The squeezed corner also rounds down: x = 14 reads column 280 / 15 = 18 on the left and 108
    // + 18 = 126 on the right.
    EXPECT_EQ((canvas.at(x, 0) >> 8) & 0xFF, uint32_t(20 * x / 15)) << x;
    EXPECT_EQ((canvas.at(15 + x, 0) >> 8) & 0xFF, uint32_t(108 + 20 * x / 15)) << x;
  }
}

TEST_F(DrawTest, NineSliceScalesInsetsAndCapsThemAtHalfTheImage) {
  skin.scale = 2.0;
  skin.table[TITLE_BAND].image = numbered(100, 10);  // insets 58: 116 at 2.0, capped to 50
  Canvas canvas(200, 10);
  draw_nine_slice(canvas.surface, skin, TITLE_BAND, {0, 0, 200, 10}, 1.0f);
  // Two insets of 50 use up all 100 source columns. Column 49 is the last of the left part, and
  // 150 = 200 - 50 is the first of the right part, reading source column 50.
  EXPECT_EQ((canvas.at(49, 0) >> 8) & 0xFF, 49u);
  EXPECT_EQ((canvas.at(150, 0) >> 8) & 0xFF, 50u);
  EXPECT_EQ((canvas.at(199, 0) >> 8) & 0xFF, 99u);
}

TEST_F(DrawTest, FrameShadowAlphas) {
  // The canvas just holds the shadow, which reaches 12 pixels and is moved down by 3: 12 are free
  // at each side, 9 above and 529 + 3 + 12 = 544 below.
  Canvas canvas(624, 544);
  const Rect frame{12, 9, 612, 529};
  draw_frame_shadow(canvas.surface, skin.scale, frame);
  const int32_t mid_y = 270;
  EXPECT_EQ(canvas.at(300, mid_y), 110u << 24);       // under the frame
  // The alpha is 110 * ((12 - d) / 12)^2 at distance d, rounded down: d = 6 gives 27, d = 12 gives
  // 0.
  EXPECT_EQ(canvas.at(frame.left - 6, mid_y), 27u << 24);   // 110 * 0.25 = 27.5
  EXPECT_EQ(canvas.at(frame.left - 12, mid_y), 0u);
  // right is exclusive, so distances on this side count from right - 1.
  EXPECT_EQ(canvas.at(frame.right - 1 + 6, mid_y), 27u << 24);
  EXPECT_EQ(canvas.at(frame.right - 1 + 12, mid_y), 0u);
  // Moved down by 3: the row above the frame is 3 + 1 pixels outside, the row below is inside.
  EXPECT_EQ(canvas.at(300, frame.top - 1), 48u << 24);  // d = 4: 110 * (8 / 12)^2 = 48.9
  // The last row of the moved shadow is bottom - 1 + 3, still at full alpha.
  EXPECT_EQ(canvas.at(300, frame.bottom + 2), 110u << 24);
  EXPECT_EQ(canvas.at(300, frame.bottom + 2 + 6), 27u << 24);
  EXPECT_EQ(canvas.at(0, 0), 0u);
  // The rounded corner: 15 pixels from the centre of its arc, so d = 5: 110 * (7 / 12)^2 = 37.4.
  const int32_t cx = frame.left + 10;
  const int32_t cy = frame.top + 3 + 10;
  // Offsets of 12 and 9 make a distance of exactly 15, and the radius is 10. Swapping them checks
  // that the corner is symmetrical.
  EXPECT_EQ(canvas.at(cx - 12, cy - 9), 37u << 24);
  EXPECT_EQ(canvas.at(cx - 9, cy - 12), 37u << 24);
}

TEST_F(DrawTest, OverlayAlphasAtHeight150) {
  // One column is enough, as the alpha is checked by row. Over an empty canvas blending keeps the
  // source, so the alpha read back is that of the overlay: it falls from 70 to 35 at half height,
  // then rises to 251.
  Canvas canvas(1, 150);
  overlay_rows(canvas.surface, {0, 0, 1, 150}, 0xFF000000);
  auto alpha = [&](int32_t row) { return canvas.at(0, row) >> 24; };
  EXPECT_EQ(alpha(0), 70u);
  EXPECT_EQ(alpha(67), 38u);  // 45 %
  EXPECT_EQ(alpha(75), 35u);  // half
  EXPECT_EQ(alpha(90), 69u);  // 60 %
  EXPECT_EQ(alpha(149), 251u);
}

TEST_F(DrawTest, OverlayUsesTheColourPremultipliedAndClipsToTheSurface) {
  Canvas canvas(4, 100);
  // The area starts 50 rows above the surface and is 150 high. The alpha has to follow the row in
  // the area, not the one on the surface.
  overlay_rows(canvas.surface, {-10, -50, 2, 100}, 0xFF120F0C);
  // Row 99 of the surface is row 149 of the area: alpha 251.
  const uint32_t last = canvas.at(0, 99);
  // Each channel is scaled by 251 / 255 and rounded down: 18 becomes 17, 15 becomes 14 and 12
  // becomes 11.
  EXPECT_EQ(last, (251u << 24) | ((0x12u * 251 / 255) << 16) | ((0x0Fu * 251 / 255) << 8) | (0x0Cu * 251 / 255));
  EXPECT_EQ(canvas.at(1, 25) >> 24, 35u);  // row 75 of the area: half the height
  // The right edge 2 is exclusive, so this column stays untouched.
  EXPECT_EQ(canvas.at(2, 99), 0u);
  Canvas empty(4, 4);
  // Top equals bottom: an area without height must draw nothing.
  overlay_rows(empty.surface, {0, 2, 4, 2}, 0xFFFFFFFF);
  for (uint32_t p : empty.pixels) EXPECT_EQ(p, 0u);
}

}  // namespace
