// Whole-window paints. The text rasteriser differs between platforms, so the paints are
// compared with a reference built from the primitives everywhere except where text may land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "ui/controls.h"
#include "ui/draw.h"
#include "ui/feed_wrap.h"
#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/skin.h"
#include "ui/ui_platform.h"
#include "ui/ui_state.h"

using namespace core;
using namespace ui;

namespace {

// Paints the whole window through the real paint path and checks the pixels it leaves behind. A
// Look is written by set_state into the process-wide shared_state and the fixture's UiState,
// present paints from both, and the result is read back through presentation_surface. The snapshot
// test rebuilds the same picture with reference_images from the loaded skin, the layout and the
// row count the paint reported, and leaves the rectangles of text_areas out of the comparison. The
// other tests mostly compare one paint with another, so they copy the pixels into a vector before
// painting again.
struct Look {
  const char* name;
  bool running;
  bool launch_ready;
  bool dev;
  // Percent of the bar's inner width; 0 leaves the fill out altogether.
  int32_t progress;
  HitTarget hover;
  // Counts in the reference only where hover names the same target: a press whose pointer has
  // moved away shows the plain image.
  HitTarget pressed;
  // Feed lines, not rows: a line too wide for the pane takes more than one row.
  int32_t lines;
  // The row asked for, which may lie past the end; the paint cuts it back.
  int32_t scroll;
};

// Repeats the pattern from its start, so 40 lines are five rounds of seven and then the first five
// again. The pattern mixes an empty line, non-ASCII text and a name too long for one row, which
// lets even a short feed exercise wrapping.
std::vector<FeedLine> sample_feed(int32_t lines) {
  const FeedLine pattern[] = {
      {"Game directory: /home/player/Games/Fernhollow", FeedColor::Muted},
      {"Checking 1,284 files...", FeedColor::Notice},
      {"  data/levels/forest_01.pak  up to date", FeedColor::Muted},
      {"  data/music/théme_forêt_übergang_日本語.ogg  changed (12.4 MB)", FeedColor::Notice},
      {"  data/textures/an_extremely_long_file_name_that_never_fits_in_the_feed_pane_at_all.dds  downloaded", FeedColor::Good},
      {"  data/sounds/owl.wav  could not be replaced: access denied", FeedColor::Bad},
      {"", FeedColor::Muted},
  };
  std::vector<FeedLine> feed;
  // The 7 has to stay equal to the number of pattern entries: a larger one would read past the
  // array, a smaller one would leave entries out.
  for (int32_t i = 0; i < lines; ++i) feed.push_back(pattern[i % 7]);
  return feed;
}

void set_state(UiState& ui, const Look& look) {
  {
    // The lock covers shared_state alone and ends with this block, before present is called. The
    // UiState fields below belong to the caller and are set without it.
    std::lock_guard<std::mutex> lock(state_mutex);
    shared_state.status = look.running ? "Downloading 3 of 17 files..." : "Game is up to date";
    shared_state.detail = look.running ? "412.6 / 980.2 MB  -  8.4 MB/s  -  1 min 08 s left" : "17 files updated, 980.2 MB";
    shared_state.progress = look.progress;
    shared_state.running = look.running;
    shared_state.launch_ready = look.launch_ready;
    shared_state.feed = sample_feed(look.lines);
  }
  ui.dev_folder = look.dev;
  ui.hover = look.hover;
  ui.pressed = look.pressed;
  // Stored as given, even when out of range, so that the clamping is left to the paint.
  ui.feed_scroll = look.scroll;
}

// Where the banner picture is cropped from and where the logo lands, worked out by hand.
struct BannerPlacement {
  double scale;
  // crop_row is a row in the banner picture; logo_x and logo_y are window pixels.
  int32_t crop_row, logo_x, logo_y;
};
// The second entry is the first times 1.5: 12 becomes 18, 122 becomes 183 and 72 becomes 108. They
// are written out rather than computed, so an error in the layout code cannot slip into the
// expected values too.
constexpr BannerPlacement PLACEMENTS[] = {{1.0, 12, 122, 72}, {1.5, 18, 183, 108}};

// Everything paint_window draws before its texts, in its order, from the primitives.
// rows: the feed's rows as the paint counted them (a long line takes two).
std::vector<uint32_t> reference_images(const Skin& skin, const Look& look, const BannerPlacement& place,
                                       const Layout& l, uint32_t rows) {
  // Starts fully transparent, so a pixel that no step touches is expected to be 0.
  std::vector<uint32_t> pixels(static_cast<size_t>(l.width) * l.height, 0);
  const Surface s{l.width, l.height, pixels.data()};
  // The steps blend over each other, so their order is part of the expected result: the shadow
  // lies under the frame, and the frame under everything inside it.
  draw_frame_shadow(s, skin.scale, l.frame);
  draw_nine_slice(s, skin, WINDOW_FRAME, l.frame, 1.0f);
  const int32_t bw = rect_width(l.banner);
  const int32_t bh = rect_height(l.banner);
  // Source and destination have the same size, so the banner is cropped and not scaled: centred
  // across, and from the hand-worked row downwards.
  blit(s, skin.banner, (skin.banner.width - bw) / 2, place.crop_row, bw, bh, l.banner.left, l.banner.top, bw, bh, 1.0f);
  // Has to come before the logo, which would otherwise be tinted along with the banner.
  overlay_rows(s, l.banner, skin.backdrop);
  blit(s, skin.logo, 0, 0, skin.logo.width, skin.logo.height, place.logo_x, place.logo_y, skin.logo.width,
       skin.logo.height, 1.0f);
  // Straddles the banner's lower edge: from 5 units above it to 3 below, and 4 units in from
  // either side.
  draw_nine_slice(s, skin, DIVIDER,
                  {l.banner.left + ui_px(skin.scale, 4), l.banner.bottom - ui_px(skin.scale, 5),
                   l.banner.right - ui_px(skin.scale, 4), l.banner.bottom + ui_px(skin.scale, 3)},
                  1.0f);
  draw_nine_slice(s, skin, TITLE_BAND, l.title_band, 1.0f);

  const SkinImage& close = skin.table[CLOSE_X].image;
  // The close picture holds four equally wide frames side by side, of which 0, 1 and 2 are used
  // here.
  const int32_t fw = close.width / 4;
  // Hover is asked first, so a close box that is pressed but no longer under the pointer shows
  // frame 0. The close_pressed look has both and gets frame 2.
  const int32_t frame = look.hover != CloseBox ? 0 : look.pressed == CloseBox ? 2 : 1;
  blit(s, close, frame * fw, 0, fw, close.height, l.close_box.left, l.close_box.top, rect_width(l.close_box),
       rect_height(l.close_box), 1.0f);
  const SkinImage& minus = skin.table[BTN_MINUS].image;
  // The minimise box has a single picture, so its states differ by the factor handed to blit:
  // above 1 for hover, below 1 for pressed.
  const float factor = look.hover != MinimiseBox ? 1.0f : look.pressed == MinimiseBox ? 0.65f : 1.25f;
  blit(s, minus, 0, 0, minus.width, minus.height, l.minimise_box.left, l.minimise_box.top, rect_width(l.minimise_box),
       rect_height(l.minimise_box), factor);

  draw_nine_slice(s, skin, BAR_FRAME, l.progress_bar, 1.0f);
  if (look.progress > 0) {
    const int32_t i = ui_px(skin.scale, 3);
    const SkinImage& fill = skin.table[BAR_FILL].image;
    // Multiplies before dividing, so the width is rounded down just once. At scale 1 the inner bar
    // is 550 wide: 42 percent gives 231 pixels, and 7 percent gives 38 (38.5 cut).
    blit(s, fill, 0, 0, fill.width, fill.height, l.progress_bar.left + i, l.progress_bar.top + i,
         (rect_width(l.progress_bar) - 2 * i) * look.progress / 100, rect_height(l.progress_bar) - 2 * i, 1.0f);
  }
  draw_nine_slice(s, skin, INNER_PANE, l.feed_pane, 1.0f);
  // Works from the wrapped rows rather than look.lines; counting lines would give the grabber a
  // wrong size and place.
  const FeedView v = feed_view(skin.scale, l.feed_text, font_height(FeedFont), rows);
  if (v.count > v.visible) {
    draw_nine_slice(s, skin, SCROLL_TRACK, l.scroll_track, 1.0f);
    // The same upper limit as in the paint: a look asking for row 100 has its grabber at the last
    // possible position. No lower limit is needed, as the looks given here have no negative
    // scroll.
    draw_nine_slice(s, skin, SCROLL_GRABBER,
                    scroll_thumb(skin.scale, l.scroll_track, v, std::min(look.scroll, v.top_limit)), 1.0f);
  }
  const bool check_on = !look.running;
  // Two ways to enable the action button outside a run: done_pressed has launch_ready, dev_hover
  // has the dev folder. With neither, as in minimise_hover, it is drawn disabled.
  const bool action_on = !look.running && (look.launch_ready || look.dev);
  // Disabled wins over the pointer: the busy look hovers over the check button during a run and
  // still expects BUTTON_DISABLED.
  auto button = [&](HitTarget t, bool on) {
    if (!on) return BUTTON_DISABLED;
    if (look.hover == t) return look.pressed == t ? BUTTON_PRESSED : BUTTON_HOVER;
    return BUTTON_NORMAL;
  };
  draw_nine_slice(s, skin, button(CheckButton, check_on), l.check_button, 1.0f);
  draw_nine_slice(s, skin, button(ActionButton, action_on), l.action_button, 1.0f);

  const Rect inner{l.frame.left + ui_px(skin.scale, 6), l.frame.top + ui_px(skin.scale, 6),
                   l.frame.right - ui_px(skin.scale, 6), l.frame.bottom - ui_px(skin.scale, 6)};
  // Sets the alpha to 255 and leaves the colour bits alone. It stays 6 units inside the frame's
  // edges, so the rim and the shadow around it keep the alpha they were drawn with.
  for (int32_t y = inner.top; y < inner.bottom; ++y)
    for (int32_t x = inner.left; x < inner.right; ++x) pixels[static_cast<size_t>(y) * l.width + x] |= 0xFF000000u;
  return pixels;
}

// The rectangles a text may touch: each text's own, widened by the halo, and the middle of
// each button, where its centred label lies (lowered by a pixel when pressed).
std::vector<Rect> text_areas(double scale, const Layout& l) {
  // The halo is at least one pixel wide, even if the scaled value rounds to 0.
  const int32_t g = std::max(1, ui_px(scale, 1));
  auto widen = [g](Rect r) { return Rect{r.left - g, r.top - g, r.right + g, r.bottom + g}; };
  const Rect& band = l.title_band;
  // The feed's rectangle is the one not widened, so a feed text that spills out of it counts as a
  // mismatch.
  std::vector<Rect> areas = {
      widen({band.left + ui_px(scale, 60), band.top, band.right - ui_px(scale, 60), band.bottom}),
      widen(l.status_line),
      widen(l.detail_line),
      l.feed_text,
  };
  // Leaves a strip at both ends of the button out of the text area, so part of the button picture
  // is still compared exactly.
  for (const Rect& b : {l.check_button, l.action_button})
    areas.push_back(widen({b.left + ui_px(scale, 12), b.top, b.right - ui_px(scale, 12), b.bottom + ui_px(scale, 1)}));
  return areas;
}

// Right and bottom edges are exclusive, as in the pixel loops, so a pixel just past a text area is
// compared.
bool in_any(const std::vector<Rect>& areas, int32_t x, int32_t y) {
  for (const Rect& r : areas)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// Each test gets a fresh UiState, but shared_state and the fonts outlive it; TearDown puts those
// back so that the tests do not depend on their order.
class PaintTest : public ::testing::Test {
 protected:
  // Once for the suite, before a test loads its first skin.
  static void SetUpTestSuite() { init_imaging(); }
  void TearDown() override {
    set_state(ui, {"reset", false, false, false, 0, NoTarget, NoTarget, 0, 0});
    create_fonts(1.0);  // the fonts are the process's
  }

  // Loads the skin for the scale, sets the state, paints, then fetches the surface in the size
  // that belongs to that scale. The Surface only points at its pixels: copy them before the next
  // paint if they are needed later.
  Surface paint_at(double scale, const Look& look) {
    load_skin(ui.skin, scale);
    set_state(ui, look);
    // No window is handed over; the picture is read from the presentation surface instead.
    present(nullptr, ui);
    const WindowSize size = window_size(ui.skin.scale);
    return ui::presentation_surface(size.width, size.height);
  }

  UiState ui;
};

TEST_F(PaintTest, BusySnapshotsAtOneAndOneAndAHalf) {
  // Between them the looks cover a run and an idle window, both ways to enable the action button,
  // hover and press on the boxes and buttons, progress at 0, part way and 100, and scrolls inside
  // and past the feed.
  const Look looks[] = {
      {"busy", true, false, false, 42, CheckButton, NoTarget, 40, 0},
      {"close_pressed", true, false, false, 7, CloseBox, CloseBox, 40, 100},
      {"done_pressed", false, true, false, 100, ActionButton, ActionButton, 40, 9},
      {"dev_hover", false, false, true, 0, CheckButton, NoTarget, 5, 0},
      {"minimise_hover", false, false, false, 0, MinimiseBox, NoTarget, 12, 2},
  };
  for (const BannerPlacement& place : PLACEMENTS) {
    for (const Look& look : looks) {
      const std::string what = std::string(look.name) + " at " + std::to_string(place.scale);
      const Surface s = paint_at(place.scale, look);
      ASSERT_NE(s.pixels, nullptr) << what;
      // With an empty banner the reference would lack it as well, and the comparison could pass
      // without testing the picture.
      ASSERT_FALSE(is_empty(ui.skin.banner)) << what;
      char file[64];
      // Written before the comparison, so the picture is there to look at when pixels differ. The
      // name carries look and scale, as in paint_busy_1.5.png.
      std::snprintf(file, sizeof file, "paint_%s_%.1f.png", look.name, place.scale);
      EXPECT_TRUE(ui::write_surface_png(s, file)) << what;

      const Layout l = compute_layout(ui.skin.scale);
      ASSERT_EQ(s.width, l.width);
      ASSERT_EQ(s.height, l.height);
      // Wrapping can add rows but not remove them, so fewer rows than lines means that lines were
      // lost.
      ASSERT_GE(ui.feed_rows.rows, static_cast<uint32_t>(look.lines)) << what;
      const std::vector<uint32_t> expected = reference_images(ui.skin, look, place, l, ui.feed_rows.rows);
      const std::vector<Rect> texts = text_areas(ui.skin.scale, l);
      int64_t mismatches = 0;
      int64_t text_pixels = 0;
      for (int32_t y = 0; y < l.height; ++y) {
        for (int32_t x = 0; x < l.width; ++x) {
          const size_t i = static_cast<size_t>(y) * l.width + x;
          if (in_any(texts, x, y)) {
            // Differences inside the text areas are counted rather than judged: glyphs vary by
            // platform, but a paint without texts would leave this count near zero.
            text_pixels += s.pixels[i] != expected[i];
            continue;
          }
          // The increment stands after the comparison, so each differing pixel is counted while
          // only the first five are reported.
          if (s.pixels[i] != expected[i] && ++mismatches <= 5)
            ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << s.pixels[i]
                          << ", expected " << expected[i];
        }
      }
      EXPECT_EQ(mismatches, 0) << what;
      EXPECT_GT(text_pixels, 2000) << what << ": the texts are missing";
      // The margins stay see-through apart from the shadow; inside the frame all is opaque.
      EXPECT_EQ(s.pixels[0], 0u) << what;
      EXPECT_EQ(s.pixels[static_cast<size_t>(l.height) * l.width - 1], 0u) << what;
      // Two units below the frame in the middle column there is nothing but shadow: black with
      // alpha 110.
      EXPECT_EQ(s.pixels[static_cast<size_t>(l.frame.bottom + ui_px(ui.skin.scale, 2)) * l.width + l.width / 2],
                110u << 24)
          << what;
    }
  }
}

TEST_F(PaintTest, RepaintsGiveTheSamePixelsAsAFirstPaint) {
  // Differs from the second look in feed length, progress, button states and hover, so anything
  // left over from it would show in the repaint.
  const Look first{"first", true, false, false, 30, CloseBox, NoTarget, 40, 0};
  const Look second{"second", false, true, false, 100, ActionButton, ActionButton, 8, 0};
  for (double scale : {1.0, 1.5}) {
    const Surface fresh = paint_at(scale, second);
    // Copied because the repaints below go to the presentation surface as well.
    const std::vector<uint32_t> expected(fresh.pixels, fresh.pixels + fresh.width * fresh.height);
    // From here on the skin is not loaded again: only the state changes between the two paints.
    set_state(ui, first);
    present(nullptr, ui);
    set_state(ui, second);
    present(nullptr, ui);
    const Surface again = ui::presentation_surface(fresh.width, fresh.height);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), again.pixels)) << scale;
  }
}

TEST_F(PaintTest, DuringARunThePointerChangesNeitherButtonImagesNorLabels) {
  // launch_ready is set on purpose: the action button is then disabled by the run alone.
  const Look still{"still", true, true, false, 30, NoTarget, NoTarget, 12, 0};
  const Surface s = paint_at(1.0, still);
  const std::vector<uint32_t> expected(s.pixels, s.pixels + s.width * s.height);
  for (HitTarget t : {CheckButton, ActionButton}) {
    // Hovered only, then hovered and pressed, for both buttons: four paints against one still
    // picture.
    for (HitTarget p : {NoTarget, t}) {
      Look pointed = still;
      pointed.hover = t;
      pointed.pressed = p;
      const Surface again = paint_at(1.0, pointed);
      // Whole surface, labels included: a hovered label would be brighter, a pressed one lower.
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), again.pixels)) << t << " " << p;
    }
  }
}

TEST_F(PaintTest, ProgressFillAtOneHundred) {
  const Look empty{"empty", false, false, false, 0, NoTarget, NoTarget, 3, 0};
  Look full = empty;
  full.progress = 100;
  const Surface s0 = paint_at(1.0, empty);
  const std::vector<uint32_t> before(s0.pixels, s0.pixels + s0.width * s0.height);
  const Surface s = paint_at(1.0, full);
  // Taken after the second paint_at, which loads the skin again.
  const SkinImage& fill = ui.skin.table[BAR_FILL].image;
  ASSERT_FALSE(is_empty(fill));
  // 550 x 8 at (37, 256); the rest of the bar is as without progress.
  const Rect bar{34, 253, 590, 267};
  // The bar less 3 pixels on each side: 34 + 3 = 37 and 590 - 3 = 587, which leaves 550 by 8.
  const Rect expected_fill{37, 256, 587, 264};
  int64_t wrong = 0;
  for (int32_t y = bar.top; y < bar.bottom; ++y) {
    for (int32_t x = bar.left; x < bar.right; ++x) {
      const size_t i = static_cast<size_t>(y) * s.width + x;
      uint32_t want = before[i];
      if (x >= expected_fill.left && x < expected_fill.right && y >= expected_fill.top && y < expected_fill.bottom) {
        // Nearest source pixel, rounded down: x = 37 reads column 0, and x = 586 reads fill.width
        // * 549 / 550, which is still inside the picture.
        const int32_t sx = fill.width * (x - 37) / 550;
        const int32_t sy = fill.height * (y - 256) / 8;
        // The fill is blended over the bar as painted without progress, so see-through parts of
        // the fill show the bar beneath.
        blend_pixel(want, fill.pixels[static_cast<size_t>(sy) * fill.width + sx]);
        want |= 0xFF000000u;
      }
      wrong += s.pixels[i] != want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(PaintTest, ScrollBeyondTheFeedIsCutBackAndShortFeedsHaveNoTrack) {
  const Look many{"many", false, false, false, 0, NoTarget, NoTarget, 30, 1000};
  // The surface is not needed: what matters is that the paint writes the corrected scroll back
  // into ui.
  paint_at(1.0, many);
  const FeedView v =
      feed_view(ui.skin.scale, compute_layout(ui.skin.scale).feed_text, font_height(FeedFont), ui.feed_rows.rows);
  EXPECT_EQ(ui.feed_scroll, v.top_limit);
  // The lower end: a negative scroll is raised to 0 by the next paint.
  ui.feed_scroll = -4;
  present(nullptr, ui);
  EXPECT_EQ(ui.feed_scroll, 0);

  // Three short lines fit the pane, so the limit is 0 and the asked 7 must fall back to it.
  const Look few{"few", false, false, false, 0, NoTarget, NoTarget, 3, 7};
  const Surface s = paint_at(1.0, few);
  EXPECT_EQ(ui.feed_scroll, 0);
  // Without a track the strip shows the pane itself: same as a paint with an empty feed.
  const std::vector<uint32_t> with_lines(s.pixels, s.pixels + s.width * s.height);
  const Surface e = paint_at(1.0, {"none", false, false, false, 0, NoTarget, NoTarget, 0, 0});
  const Layout l = compute_layout(ui.skin.scale);
  // Only the track's strip is compared, since the feed texts themselves differ between the two
  // paints.
  for (int32_t y = l.scroll_track.top; y < l.scroll_track.bottom; ++y)
    for (int32_t x = l.scroll_track.left; x < l.scroll_track.right; ++x)
      ASSERT_EQ(with_lines[static_cast<size_t>(y) * s.width + x], e.pixels[static_cast<size_t>(y) * e.width + x]);
}

// A line wider than the feed goes on in the row below instead of ending in "...": every
// row fits as the platform measures it, the last ends with the line's end, and the row
// below the long line is inked.
TEST_F(PaintTest, ALongFeedLineWrapsOntoTheNextRow) {
  const std::string longest =
      "The server's release is not signed by the studio (bad signature or another key) - nothing was changed.";
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    load_skin(ui.skin, scale);
    // Paints an empty feed first; afterwards only the feed is replaced, so a changed pixel comes
    // from the long line.
    set_state(ui, {"short", false, true, false, 0, NoTarget, NoTarget, 0, 0});
    present(nullptr, ui);
    const Surface empty = presentation_surface(window_size(scale).width, window_size(scale).height);
    const std::vector<uint32_t> before(empty.pixels, empty.pixels + empty.width * empty.height);
    {
      std::lock_guard<std::mutex> lock(state_mutex);
      shared_state.feed = {{longest, FeedColor::Bad}};
    }
    present(nullptr, ui);
    const Surface s = presentation_surface(empty.width, empty.height);
    const Layout l = compute_layout(ui.skin.scale);
    const int32_t width = rect_width(l.feed_text);
    // Guards the test itself: with a font narrow enough for one row, the checks below would say
    // nothing about wrapping.
    ASSERT_GT(text_width(longest, FeedFont), width) << "the line fits: it tests no wrap";
    // Wraps the line again with the platform's own measure; the number of rows must agree with
    // what the paint counted.
    const std::vector<std::string> rows =
        ui::wrap_feed_line(longest, width, [](const std::string& t) { return text_width(t, FeedFont); });
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(ui.feed_rows.rows, rows.size());
    for (const std::string& row : rows) EXPECT_LE(text_width(row, FeedFont), width) << row;
    // The 8 is the length of "changed.": the end of the text must survive and not be replaced by
    // dots.
    EXPECT_EQ(rows.back().substr(rows.back().size() - 8), "changed.");
    std::string joined;
    for (const std::string& row : rows) {
      if (!joined.empty()) joined.push_back(' ');
      // Drops the spaces a row begins with and joins the rows by one space, so the result equals
      // the original only if no word was lost, repeated or split.
      joined.append(row, row.find_first_not_of(' '));
    }
    EXPECT_EQ(joined, longest);
    const FeedView v = feed_view(ui.skin.scale, l.feed_text, font_height(FeedFont), ui.feed_rows.rows);
    int64_t inked = 0;
    // The second row of the unscrolled feed, from one pitch below the top of the text to two.
    for (int32_t y = l.feed_text.top + v.pitch; y < l.feed_text.top + 2 * v.pitch; ++y)
      for (int32_t x = l.feed_text.left; x < l.feed_text.right; ++x)
        inked += s.pixels[static_cast<size_t>(y) * s.width + x] != before[static_cast<size_t>(y) * s.width + x];
    EXPECT_GT(inked, 50) << "nothing drawn in the second row";
    char file[64];
    std::snprintf(file, sizeof file, "paint_wrapped_%.1f.png", scale);
    EXPECT_TRUE(write_surface_png(s, file));
  }
}

TEST_F(PaintTest, WithoutSkinTheTextsStillPaint) {
  load_skin(ui.skin, 1.0);
  // The pictures are emptied after load_skin, so the scale and the backdrop colour stay and only
  // the images are gone.
  for (SkinEntry& entry : ui.skin.table) entry.image = {};
  ui.skin.banner = {};
  ui.skin.logo = {};
  set_state(ui, {"bare", true, false, false, 50, NoTarget, NoTarget, 3, 0});
  present(nullptr, ui);
  const Surface s = ui::presentation_surface(624, 544);
  ASSERT_NE(s.pixels, nullptr);
  // The frame's interior is still made opaque (black over the shadow), outside any text.
  EXPECT_EQ(s.pixels[static_cast<size_t>(300) * 624 + 20], 0xFF000000u);
  // The overlay still covers the banner rectangle: row 100 is 53 / 150 of the way down, alpha 45.
  const uint32_t a = 45;
  // Builds the overlay pixel with its channels already multiplied by alpha, as blend_pixel is
  // given it: a channel of 128 becomes 128 * 45 / 255 = 22.
  const uint32_t b = ui.skin.backdrop;
  // Without frame and banner pictures the overlay lands directly on the shadow, black with alpha
  // 110.
  uint32_t row_100 = 110u << 24;
  blend_pixel(row_100, (a << 24) | ((b >> 16 & 0xFF) * a / 255) << 16 | ((b >> 8 & 0xFF) * a / 255) << 8 |
                           ((b & 0xFF) * a / 255));
  EXPECT_EQ(s.pixels[static_cast<size_t>(100) * 624 + 300], row_100 | 0xFF000000u);
  int64_t inked = 0;
  for (int32_t i = 0; i < 624 * 544; ++i) inked += (s.pixels[i] & 0x00FFFFFFu) != 0;
  EXPECT_GT(inked, 1000);
}

}  // namespace
