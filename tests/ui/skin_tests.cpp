// Decoding the built-in skin at a scale: sizes, the scale rule, premultiplication.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/skin.h"
#include "ui/ui_platform.h"

using namespace ui;

namespace {

struct Size {
  int32_t w, h;
};

// The label is streamed into each check because a failure is reported at these lines, not at the
// caller's. The pixel count catches a buffer that disagrees with its own width and height.
void expect_size(const SkinImage& image, Size size, const std::string& what) {
  EXPECT_EQ(image.width, size.w) << what;
  EXPECT_EQ(image.height, size.h) << what;
  EXPECT_EQ(image.pixels.size(), static_cast<size_t>(size.w) * static_cast<size_t>(size.h)) << what;
}

class SkinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_imaging(); }
  // load_skin also sets the scale of the shared fonts, so a test that ends at 4.0 would otherwise
  // hand that scale on to whatever runs next.
  void TearDown() override { create_fonts(1.0); }  // the fonts are the process's

  Skin skin;
};

TEST_F(SkinTest, TableAtScaleOne) {
  load_skin(skin, 1.0);
  // Sizes stand in the order of the table's indices, each a quarter of the stored art: 1112 x 120
  // becomes 278 x 30. An entry added to the table without a size here is expected to be 0 x 0, so
  // the test fails until this list is extended.
  const Size expected[SKIN_COUNT] = {{128, 128}, {278, 30}, {128, 128}, {115, 14}, {16, 8},
                                     {96, 28},   {96, 28},  {96, 28},   {96, 28},  {10, 96},
                                     {10, 42},   {88, 22},  {20, 20},   {106, 8}};
  for (int32_t i = 0; i < SKIN_COUNT; ++i) expect_size(skin.table[i].image, expected[i], skin.table[i].name);
  // Factor max(150 / 500, 580 / 1600) = 0.3625: 580 x lround(181.25).
  expect_size(skin.banner, {580, 181}, "BANNER");
  // lround(380 * 192 / 840) = lround(86.857).
  expect_size(skin.logo, {380, 87}, "LOGO");
}

TEST_F(SkinTest, BackdropIsTheCentreOfTheFrame) {
  load_skin(skin, 1.0);
  const SkinImage& frame = skin.table[WINDOW_FRAME].image;
  // Stops the test before an empty pixel buffer is indexed.
  ASSERT_FALSE(is_empty(frame));
  EXPECT_EQ(skin.backdrop, frame.pixels[64 * 128 + 64]);
  // The shipped art's centre is opaque RGB (18, 15, 13).
  EXPECT_EQ(skin.backdrop, 0xFF120F0Du);
}

TEST_F(SkinTest, ScaleRule) {
  struct Case {
    double requested, used;
    int32_t frame_side;
  };
  // Requests of 0.5 and below, negative ones and NaN fall back to 1.0, while 0.75 is kept and
  // gives 128 * 0.75 = 96. A NaN that got through would fail the comparisons below, since it
  // equals nothing.
  const Case cases[] = {{0.5, 1.0, 128}, {0.25, 1.0, 128}, {NAN, 1.0, 128}, {-2.0, 1.0, 128}, {0.75, 0.75, 96}};
  for (const Case& c : cases) {
    load_skin(skin, c.requested);
    EXPECT_DOUBLE_EQ(skin.scale, c.used) << c.requested;
    // The fonts must follow the scale in use, not the one asked for, or text and art would differ
    // in size.
    EXPECT_DOUBLE_EQ(font_scale(), c.used) << c.requested;
    expect_size(skin.table[WINDOW_FRAME].image, {c.frame_side, c.frame_side}, "WINDOW_FRAME");
  }
}

TEST_F(SkinTest, HalvesRoundAwayFromZero) {
  load_skin(skin, 1.25);
  // 278 x 30 times 1.25 lands on a half on both sides; truncation would give 347 x 37.
  expect_size(skin.table[TITLE_BAND].image, {348, 38}, "TITLE_BAND at 1.25");  // 347.5 x 37.5
  expect_size(skin.table[BAR_FRAME].image, {144, 18}, "BAR_FRAME at 1.25");    // 143.75 x 17.5
}

TEST_F(SkinTest, BannerAndLogoAtOneAndAHalf) {
  load_skin(skin, 1.5);
  // Banner 870 x 225: factor max(0.45, 0.54375), so 870 x lround(271.875).
  expect_size(skin.banner, {870, 272}, "BANNER at 1.5");
  // lround(570 * 192 / 840) = lround(130.29).
  expect_size(skin.logo, {570, 130}, "LOGO at 1.5");
}

TEST_F(SkinTest, ScaleFourUsesTheStoredArt) {
  load_skin(skin, 4.0);
  const Size stored[SKIN_COUNT] = {{512, 512}, {1112, 120}, {512, 512}, {460, 56}, {64, 32},
                                   {384, 112}, {384, 112},  {384, 112}, {384, 112}, {40, 384},
                                   {40, 168},  {352, 88},   {80, 80},   {424, 32}};
  for (int32_t i = 0; i < SKIN_COUNT; ++i) expect_size(skin.table[i].image, stored[i], skin.table[i].name);
}

TEST_F(SkinTest, EveryPixelIsPremultipliedAfterResampling) {
  for (double scale : {1.0, 1.25, 2.0}) {
    load_skin(skin, scale);
    auto check = [&](const SkinImage& image, const std::string& name) {
      // ASSERT leaves only the lambda, so the remaining images are still checked.
      ASSERT_FALSE(is_empty(image)) << name;
      int64_t bad = 0;
      for (uint32_t p : image.pixels) {
        const uint32_t a = p >> 24;
        // A premultiplied channel cannot exceed its alpha: 0x80900000 has red 0x90 over alpha 0x80
        // and counts as bad. Counting gives one message per image instead of one per pixel.
        bad += ((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a;
      }
      EXPECT_EQ(bad, 0) << name << " at " << scale;
    };
    for (const SkinEntry& entry : skin.table) check(entry.image, entry.name);
    check(skin.banner, "BANNER");
    check(skin.logo, "LOGO");
  }
}

TEST_F(SkinTest, ExplicitSizesTinySidesAndMissingImages) {
  // With both sides given the scale plays no part, so even 0.0 is accepted.
  expect_size(load_skin_image("LOGO", 0.0, 100, 50), {100, 50}, "LOGO 100 x 50");
  // 64 x 32 at 0.01 would be 0.64 x 0.32: each side becomes at least 1.
  expect_size(load_skin_image("BAR_FILL", 0.01, 0, 0), {1, 1}, "BAR_FILL at 0.01");
  // One explicit side alone is not an explicit size.
  expect_size(load_skin_image("BAR_FILL", 0.5, 10, 0), {32, 16}, "BAR_FILL at 0.5");
  EXPECT_TRUE(is_empty(load_skin_image("NO_SUCH_IMAGE", 1.0, 0, 0)));
  EXPECT_TRUE(is_empty(load_skin_image("", 1.0, 0, 0)));
}

TEST_F(SkinTest, BannerIsOpaqueAndTheLogoHasTransparency) {
  load_skin(skin, 1.0);
  ASSERT_FALSE(is_empty(skin.banner));
  for (uint32_t p : skin.banner.pixels) ASSERT_EQ(p >> 24, 255u);
  ASSERT_FALSE(is_empty(skin.logo));
  EXPECT_EQ(skin.logo.pixels[0] >> 24, 0u);
}

}  // namespace
