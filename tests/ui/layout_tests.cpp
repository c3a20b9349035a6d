// Where everything lies at the scales of common displays; each term is rounded by itself.
#include <gtest/gtest.h>

#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/skin.h"

using namespace ui;

namespace {

// Compares the rectangles and sizes from compute_layout with fixed numbers at the scales 1, 1.25,
// 1.5 and 2, then hands some of those rectangles to feed_view and scroll_thumb to check row
// counts, the scroll limit and the thumb. window_size is checked beside the layout, so the two
// must agree on the window's size. Whole rectangles go through one helper that compares the four
// edges without stopping at a failure, so one run shows every edge that moved.
void expect_rect(const Rect& r, const Rect& e, const char* what, double scale) {
  EXPECT_EQ(r.left, e.left) << what << " at " << scale;
  EXPECT_EQ(r.top, e.top) << what << " at " << scale;
  EXPECT_EQ(r.right, e.right) << what << " at " << scale;
  EXPECT_EQ(r.bottom, e.bottom) << what << " at " << scale;
}

class LayoutTest : public ::testing::Test {};

TEST_F(LayoutTest, ScaleOne) {
  const double scale = 1.0;
  const Layout l = compute_layout(scale);
  expect_rect(l.frame, {12, 9, 612, 529}, "frame", 1.0);
  expect_rect(l.title_band, {20, 17, 604, 47}, "title_band", 1.0);
  expect_rect(l.banner, {22, 47, 602, 197}, "banner", 1.0);
  expect_rect(l.status_line, {38, 207, 586, 231}, "status_line", 1.0);
  expect_rect(l.detail_line, {38, 231, 586, 249}, "detail_line", 1.0);
  expect_rect(l.progress_bar, {34, 253, 590, 267}, "progress_bar", 1.0);
  expect_rect(l.feed_pane, {28, 277, 596, 471}, "feed_pane", 1.0);
  expect_rect(l.feed_text, {42, 288, 572, 460}, "feed_text", 1.0);
  expect_rect(l.scroll_track, {578, 287, 588, 461}, "scroll_track", 1.0);
  expect_rect(l.check_button, {34, 481, 204, 513}, "check_button", 1.0);
  expect_rect(l.action_button, {440, 481, 590, 513}, "action_button", 1.0);
  expect_rect(l.close_box, {574, 21, 596, 43}, "close_box", 1.0);
  expect_rect(l.minimise_box, {550, 22, 570, 42}, "minimise_box", 1.0);
  EXPECT_EQ(l.width, 624);
  EXPECT_EQ(l.height, 544);
  EXPECT_EQ(window_size(scale).width, 624);
  EXPECT_EQ(window_size(scale).height, 544);
}

TEST_F(LayoutTest, OtherScales) {
  struct Case {
    double scale;
    int32_t width, height;
    Rect frame;
  };
  // The frame's top at 1.5 tells rounding by terms from rounding the sum: 9 * 1.5 = 13.5 would
  // round to 14, while r(12) - r(3) = 18 - 5 gives the expected 13.
  const Case cases[] = {
      {1.25, 780, 680, {15, 11, 765, 661}},
      {1.5, 936, 816, {18, 13, 918, 793}},
      {2.0, 1248, 1088, {24, 18, 1224, 1058}},
  };
  for (const Case& c : cases) {
    const Layout l = compute_layout(c.scale);
    expect_rect(l.frame, c.frame, "frame", c.scale);
    EXPECT_EQ(l.width, c.width) << c.scale;
    EXPECT_EQ(l.height, c.height) << c.scale;
    EXPECT_EQ(window_size(c.scale).width, c.width) << c.scale;
    EXPECT_EQ(window_size(c.scale).height, c.height) << c.scale;
  }
}

TEST_F(LayoutTest, RoundedTermsAtOneAndAQuarter) {
  const double scale = 1.25;
  const Layout l = compute_layout(scale);
  // right = 15 + r(22) + r(170) = 15 + 28 + 213, one more than r(12 + 22 + 170).
  expect_rect(l.check_button, {43, 601, 256, 641}, "check_button", 1.25);
  // The band is 38 high here, from 30 * 1.25 = 37.5, and the close box is 28 on a side, from 22 *
  // 1.25 = 27.5. Halves go up in both.
  expect_rect(l.title_band, {25, 21, 755, 59}, "title_band", 1.25);
  expect_rect(l.close_box, {717, 26, 745, 54}, "close_box", 1.25);
  expect_rect(l.minimise_box, {687, 27, 712, 52}, "minimise_box", 1.25);
}

TEST_F(LayoutTest, OneAndAHalf) {
  const double scale = 1.5;
  const Layout l = compute_layout(scale);
  expect_rect(l.banner, {33, 70, 903, 295}, "banner", 1.5);
  expect_rect(l.status_line, {57, 310, 879, 346}, "status_line", 1.5);
  expect_rect(l.progress_bar, {51, 379, 885, 400}, "progress_bar", 1.5);
  expect_rect(l.feed_pane, {42, 415, 894, 706}, "feed_pane", 1.5);
  expect_rect(l.feed_text, {63, 432, 858, 689}, "feed_text", 1.5);
  expect_rect(l.scroll_track, {867, 430, 882, 691}, "scroll_track", 1.5);
  expect_rect(l.action_button, {660, 721, 885, 769}, "action_button", 1.5);
}

// At a whole scale no term has a fraction to round, so these numbers are exactly twice those at
// scale 1.
TEST_F(LayoutTest, Two) {
  const double scale = 2.0;
  const Layout l = compute_layout(scale);
  expect_rect(l.feed_text, {84, 576, 1144, 920}, "feed_text", 2.0);
  expect_rect(l.title_band, {40, 34, 1208, 94}, "title_band", 2.0);
  expect_rect(l.close_box, {1148, 42, 1192, 86}, "close_box", 2.0);
  expect_rect(l.minimise_box, {1100, 44, 1140, 84}, "minimise_box", 2.0);
}

TEST_F(LayoutTest, FeedRowsAndThumbForThirtyLines) {
  const double scale = 1.0;
  const Layout l = compute_layout(scale);
  // A feed font with a 14-pixel cell: pitch 16, 172 / 16 = 10 rows.
  const FeedView v = feed_view(scale, l.feed_text, 14, 30);
  EXPECT_EQ(v.pitch, 16);
  EXPECT_EQ(v.visible, 10);
  // 30 lines less the 10 visible rows leave 20 steps of scrolling.
  EXPECT_EQ(v.top_limit, 20);
  // max(24, 10 * 174 / 30) = 58; at the bottom of the track for the newest lines.
  const Rect newest = scroll_thumb(scale, l.scroll_track, v, 0);
  EXPECT_EQ(newest.bottom - newest.top, 58);
  EXPECT_EQ(newest.bottom, l.scroll_track.bottom);
  const Rect oldest = scroll_thumb(scale, l.scroll_track, v, 20);
  EXPECT_EQ(oldest.top, l.scroll_track.top);
  EXPECT_EQ(oldest.left, 578);
  EXPECT_EQ(oldest.right, 588);
  // Never shorter than r(24), whatever the length of the feed.
  const Rect tiny = scroll_thumb(scale, l.scroll_track, feed_view(scale, l.feed_text, 14, 100000), 0);
  EXPECT_EQ(tiny.bottom - tiny.top, 24);
  EXPECT_EQ(tiny.bottom, l.scroll_track.bottom);
}

TEST_F(LayoutTest, ShortFeedAndDegenerateFont) {
  const double scale = 1.0;
  const Layout l = compute_layout(scale);
  const FeedView few = feed_view(scale, l.feed_text, 14, 4);
  // The excess is 4 lines - 10 rows = -6 and keeps its sign, while the scroll limit stops at 0.
  EXPECT_EQ(few.excess, -6);
  EXPECT_EQ(few.top_limit, 0);
  // A font without height still gives rows of r(2) + 1.
  const FeedView flat = feed_view(scale, l.feed_text, 0, 0);
  EXPECT_EQ(flat.pitch, 3);
  EXPECT_EQ(flat.visible, 57);
}

}  // namespace
