// The Windows window itself: which window a second start brings forward, and the window
// procedure's answer to a change of the display's DPI.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include "app/window_controller.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "ui/layout.h"
#include "ui/run_progress.h"
#include "ui/skin.h"
#include "ui/ui_platform.h"
#include "ui/ui_state.h"
#include "ui/window.h"

using namespace core;
using namespace ui;
using namespace app;

namespace {

TEST(InstanceWindow, ASecondStartRestoresTheWindowOfItsOwnFolderOnly) {
  // Folder names longer than the system's atoms can hold, differing only at their ends.
  const std::string deep(300, 'd');
  const std::string mine = "Local\\FNH_Updater_z__tests_" + deep + "_mine";
  const std::string other = "Local\\FNH_Updater_z__tests_" + deep + "_other";
  ASSERT_FALSE(ui::instance_taken(mine));
  UiState ui;
  auto window = static_cast<HWND>(ui::create_window(200, 100, ui::WindowEvents{}, ui));
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));

  ui::raise_other_instance(other);
  EXPECT_TRUE(IsIconic(window));
  ui::raise_other_instance(mine);
  EXPECT_FALSE(IsIconic(window));
  DestroyWindow(window);
}

// The system moves the window by its title band and banner, and nowhere else.
TEST(WindowHitTest, TheDragAreaAnswersCaptionAndTheGlyphsStayClickable) {
  UiState ui;
  load_skin(ui.skin, 1.0);
  const WindowSize size = window_size(ui.skin.scale);
  auto window = static_cast<HWND>(ui::create_window(size.width, size.height, ui::WindowEvents{}, ui));
  ASSERT_NE(window, nullptr);
  RECT at{};
  GetWindowRect(window, &at);
  struct Case {
    int x, y;
    LRESULT answer;
  };
  const Case cases[] = {{300, 120, HTCAPTION}, {30, 30, HTCAPTION}, {585, 30, HTCLIENT},
                        {560, 30, HTCLIENT},   {300, 350, HTCLIENT}, {100, 495, HTCLIENT}};
  for (const Case& c : cases) {
    const LPARAM screen = MAKELPARAM(at.left + c.x, at.top + c.y);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, screen), c.answer) << c.x << "," << c.y;
  }
  DestroyWindow(window);
}

// The system suggests where the window goes on the new display; the size follows from the
// scale alone, whatever size the suggestion has.
TEST(WindowDpi, AMoveTo144DpiReloadsTheSkinAndResizesWhereTheSystemSuggests) {
  const RunContext context;
  UpdaterWindow updater(context);
  load_skin(updater.ui.skin, 1.0);
  const WindowSize start = window_size(updater.ui.skin.scale);
  auto window =
      static_cast<HWND>(ui::create_window(start.width, start.height, window_events(updater), updater.ui));
  ASSERT_NE(window, nullptr);
  updater.handle = window;
  RECT suggested{150, 120, 150 + 700, 120 + 600};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT placed{};
  GetWindowRect(window, &placed);
  EXPECT_EQ(updater.ui.skin.scale, 1.5);
  EXPECT_EQ(placed.left, 150);
  EXPECT_EQ(placed.top, 120);
  EXPECT_EQ(placed.right - placed.left, 936);
  EXPECT_EQ(placed.bottom - placed.top, 816);
  DestroyWindow(window);
  create_fonts(1.0);  // the fonts are the process's
}

// Wherever the system suggests, the scaled window ends wholly inside the work area of its
// monitor where it fits (its top-left corner on the work area's where it is larger), and
// stays where the system put it when it fits there.
TEST(WindowDpi, AScaleChangeKeepsTheWindowInsideItsWorkArea) {
  const RunContext context;
  UpdaterWindow updater(context);
  load_skin(updater.ui.skin, 1.0);
  const WindowSize start = window_size(updater.ui.skin.scale);
  auto window =
      static_cast<HWND>(ui::create_window(start.width, start.height, window_events(updater), updater.ui));
  ASSERT_NE(window, nullptr);
  updater.handle = window;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
  const RECT work = info.rcWork;
  struct Case {
    const char* what;
    UINT dpi;
    LONG x, y;  // the suggested top-left corner
  };
  const Case cases[] = {
      {"near the bottom-right corner", 144, work.right - 100, work.bottom - 100},
      {"past the top-left corner", 144, work.left - 300, work.top - 200},
      {"already inside", 144, work.left + 10, work.top + 10},
      {"back at 96 dpi, inside", 96, work.left + 20, work.top + 30},
      {"taller than the work area", 192, work.left + 50, work.bottom - 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RECT suggested{c.x, c.y, c.x + 10, c.y + 10};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT placed{};
    GetWindowRect(window, &placed);
    const LONG width = placed.right - placed.left;
    const LONG height = placed.bottom - placed.top;
    EXPECT_EQ(width, static_cast<LONG>(624 * c.dpi / 96));
    EXPECT_EQ(height, static_cast<LONG>(544 * c.dpi / 96));
    if (width <= work.right - work.left) {
      EXPECT_GE(placed.left, work.left);
      EXPECT_LE(placed.right, work.right);
    } else {
      EXPECT_EQ(placed.left, work.left);
    }
    if (height <= work.bottom - work.top) {
      EXPECT_GE(placed.top, work.top);
      EXPECT_LE(placed.bottom, work.bottom);
    } else {
      EXPECT_EQ(placed.top, work.top);
    }
    if (c.x >= work.left && c.x + width <= work.right) {
      EXPECT_EQ(placed.left, c.x) << "moved though it fitted";
    }
    if (c.y >= work.top && c.y + height <= work.bottom) {
      EXPECT_EQ(placed.top, c.y) << "moved though it fitted";
    }
  }
  DestroyWindow(window);
  create_fonts(1.0);  // the fonts are the process's
}

// The taskbar button through a run: busy while checking, a bar while downloading, red after
// a run with problems, nothing once the window closes. Wine may offer no taskbar interface
// (or only stubs of it): then every call is skipped, and none may fail.
TEST(TaskbarProgress, EveryStateIsShownOrSkippedWhereNoTaskbarOffersIt) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const RunContext context;
  UpdaterWindow updater(context);
  load_skin(updater.ui.skin, 1.0);
  const WindowSize size = window_size(updater.ui.skin.scale);
  auto window =
      static_cast<HWND>(ui::create_window(size.width, size.height, window_events(updater), updater.ui));
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  updater.handle = window;

  const RunProgress steps[] = {{RunShown::Busy, 5}, {RunShown::Bar, 42}, {RunShown::Bar, 43}, {RunShown::Nothing, 0}};
  ui::ProgressOutcome first = ui::ProgressOutcome::NotAsked;
  for (const RunProgress& step : steps) {
    ui::show_run_progress(window, step);
    ui::ProgressOutcome outcome = ui::last_progress_outcome();
    EXPECT_TRUE(outcome == ui::ProgressOutcome::Shown || outcome == ui::ProgressOutcome::Unavailable)
        << "state " << static_cast<int>(step.shown) << ": outcome " << static_cast<int>(outcome);
    if (first == ui::ProgressOutcome::NotAsked) first = outcome;
    EXPECT_EQ(outcome, first) << "one taskbar for the whole window";
  }
  ::testing::Test::RecordProperty("taskbar", first == ui::ProgressOutcome::Shown ? "shown" : "unavailable");

  // The window's own rules: a run that ended with problems turns the bar red, and closing
  // clears it (the outcome of the last call, the clearing, is what is left).
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    shared_state = SharedState{};
  }
  window_message(updater, plat::MSG_RUN_DONE, 0, 0);
  EXPECT_EQ(ui::last_progress_outcome(), first);
  window_message(updater, plat::MSG_CLOSE, 0, 0);
  EXPECT_EQ(ui::last_progress_outcome(), first);
  EXPECT_FALSE(IsWindow(window));
  CoUninitialize();
}

}  // namespace
