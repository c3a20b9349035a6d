// Where the window goes when the display's scale changes its size: inside the work area of
// the monitor that holds most of it.
#include <gtest/gtest.h>

#include <vector>

#include "ui/window_fit.h"

using namespace ui;

namespace {

// A 1366 x 768 laptop screen with a task bar of 40 lines at its bottom.
TEST(WindowFit, AScaledWindowLiesInsideTheWorkArea) {
  const ScreenArea work{0, 0, 1366, 728};
  struct Case {
    const char* what;
    ScreenArea wanted;
    int32_t x, y;
  };
  const Case cases[] = {
      {"fits where it is", {100, 50, 624, 544}, 100, 50},
      {"144 dpi grown from the centred 96 dpi window: below the task bar", {371, 92, 936, 816}, 371, 0},
      {"past the bottom edge only", {200, 400, 936, 400}, 200, 328},
      {"past the right edge", {900, 100, 624, 544}, 742, 100},
      {"past the left and top edges", {-50, -20, 624, 544}, 0, 0},
      {"wider and taller than the work area", {300, 300, 1500, 900}, 0, 0},
      {"exactly the work area, elsewhere", {10, 10, 1366, 728}, 0, 0},
      {"touching the right and bottom edges", {742, 184, 624, 544}, 742, 184},
      {"far off a large desktop", {2000000000, 2000000000, 624, 544}, 742, 184},
  };
  for (const Case& c : cases) {
    const ScreenArea placed = fit_in_work_area(c.wanted, work);
    EXPECT_EQ(placed.x, c.x) << c.what;
    EXPECT_EQ(placed.y, c.y) << c.what;
    EXPECT_EQ(placed.width, c.wanted.width) << c.what;
    EXPECT_EQ(placed.height, c.wanted.height) << c.what;
  }
  // A second monitor to the right, its work area below a top panel.
  const ScreenArea placed = fit_in_work_area({3000, 10, 936, 816}, {1366, 30, 1920, 1050});
  EXPECT_EQ(placed.x, 1366 + 1920 - 936);
  EXPECT_EQ(placed.y, 30);
  // A work area the system could not tell changes nothing.
  EXPECT_EQ(fit_in_work_area({-40, 900, 936, 816}, {0, 0, 0, 0}).x, -40);
}

// The monitor that holds the largest part of the grown window takes it, so its scale stays
// the one it was sized for; a window off every monitor goes to the nearest.
TEST(WindowFit, TheMonitorThatHoldsMostOfTheWindow) {
  // A laptop screen and a larger one to its right, their tops level.
  const std::vector<ScreenArea> monitors = {{0, 0, 1366, 768}, {1366, 0, 1920, 1080}};
  struct Case {
    const char* what;
    ScreenArea area;
    size_t monitor;
  };
  const Case cases[] = {
      {"wholly on the first", {100, 100, 624, 544}, 0},
      {"mostly on the first", {900, 100, 624, 544}, 0},
      {"grown across the edge, mostly on the second", {1000, 100, 936, 816}, 1},
      {"the pointer on the second's first column", {1366, 500, 1, 1}, 1},
      {"the pointer on the first's last column", {1365, 500, 1, 1}, 0},
      {"below the first, off both", {200, 900, 624, 544}, 0},
      {"right of both", {5000, 100, 624, 544}, 1},
      {"in the gap under the first, nearer the second", {1300, 900, 40, 40}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(monitor_for(monitors, c.area), c.monitor) << c.what;
  EXPECT_EQ(monitor_for({{0, 0, 1280, 1024}}, {-5000, -5000, 10, 10}), 0u);
}

}  // namespace
