// The window's rules, driven by the portable events as a platform window delivers them. The
// worker's side of the window is a responder behind the window's viewer, so what the rules
// post (MSG_CLOSE above all) is really posted and seen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/instance_name.h"
#include "app/window_controller.h"
#include "core/names.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "engine/worker.h"
#include "engine/worker_testing.h"
#include "plat/files.h"
#include "support/platform_support.h"
#include "support/temp_dir.h"
#include "support/window_responder.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/skin.h"
#include "ui/ui_state.h"

using namespace core;
using namespace engine;
using namespace ui;
using namespace app;

namespace {

// Points inside the elements at scale 1.0 (see the layout's rectangles).
constexpr int32_t CHECK_X = 100, CHECK_Y = 495;
constexpr int32_t ACTION_X = 500, ACTION_Y = 495;
constexpr int32_t CLOSE_X_AT = 585, CLOSE_Y_AT = 30;
constexpr int32_t MINUS_X = 560, MINUS_Y = 30;
constexpr int32_t BANNER_X = 300, BANNER_Y = 120;

struct State {
  bool running = false;
  bool launch_ready = false;
};

void set_state(State s) {
  std::lock_guard<std::mutex> lock(state_mutex);
  shared_state.running = s.running;
  shared_state.launch_ready = s.launch_ready;
}

bool wait_for_file(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (plat::file_exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return plat::file_exists(path);
}

// While the responder is not passed the record's notices, a repaint notice stays pending for
// the test to see instead of being taken by the responder's thread.
struct WithoutResponder {
  explicit WithoutResponder(WindowResponder& responder) : saved(responder) { saved.notices.reset(); }
  ~WithoutResponder() { saved.notices.emplace(saved.viewer); }
  WindowResponder& saved;
};

// A game folder with default options and a fresh window state; the game itself is installed
// only by the tests that want it there.
class WindowRules : public ::testing::Test {
 protected:
  void SetUp() override {
    context.game_dir = dir.path;
    context.game_exe_path = join_path(context.game_dir, GAME_EXE_NAME);
    set_state({});
    clear_stop_request_for_testing();
    take_repaint_notice();
    updater.handle = window.handle();
    updater.viewer.window = window.handle();
    updater.stop_question = [this] {
      ++questions;
      return answer;
    };
  }

  void TearDown() override {
    stop_game();
    clear_stop_request_for_testing();
    set_state({});
  }

  void install_game() {
    std::error_code ec;
    std::filesystem::copy_file(test_program("fnh_game_stub"), context.game_exe_path,
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
  }

  // Posted messages reach the responder's thread a moment later.
  bool wait_count(uint32_t msg, int count) {
    for (int waited = 0; waited < 5000 && window.count(msg) < count; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return window.count(msg) == count;
  }

  bool game_started() { return wait_for_file(join_path(context.game_dir, "started"), 15000); }

  // Ends a started game and clears its marks, so the folder is as before it started.
  void stop_game() {
    if (!plat::file_exists(join_path(context.game_dir, "started"))) return;
    write_file(join_path(context.game_dir, "stop"), "");
    EXPECT_TRUE(wait_for_file(join_path(context.game_dir, "exited"), 15000));
    for (const char* mark : {"started", "stop", "exited"}) plat::remove_file(join_path(context.game_dir, mark));
  }

  void click(int32_t x, int32_t y) {
    ui::WindowEvents events = window_events(updater);
    events.pointer_move(x, y);
    events.press(x, y);
    events.release(x, y);
  }

  TempDir dir;
  WindowResponder window;
  // The run context of an updater in dir, and a fresh window state for every test.
  RunContext context;
  UpdaterWindow updater{context};
  bool answer = false;
  int questions = 0;
};

TEST_F(WindowRules, HitTestingFindsTheElementsWithTheirEdges) {
  const Layout l = compute_layout(updater.ui.skin.scale);
  struct Case {
    int32_t x, y;
    HitTarget target;
    bool drag;
  };
  const Case cases[] = {
      {l.check_button.left, l.check_button.top, CheckButton, false},
      {l.check_button.right - 1, l.check_button.bottom - 1, CheckButton, false},
      {l.check_button.right, l.check_button.top, NoTarget, false},
      {l.action_button.left, l.action_button.bottom - 1, ActionButton, false},
      {l.action_button.left, l.action_button.bottom, NoTarget, false},
      {CLOSE_X_AT, CLOSE_Y_AT, CloseBox, false},
      {MINUS_X, MINUS_Y, MinimiseBox, false},
      // The title band around the glyphs and the banner move the window.
      {l.title_band.left, l.title_band.top, NoTarget, true},
      {l.close_box.left - 2, CLOSE_Y_AT, NoTarget, true},
      {BANNER_X, BANNER_Y, NoTarget, true},
      {l.banner.right - 1, l.banner.bottom - 1, NoTarget, true},
      // The feed, the status line and the shadow margin do not.
      {300, 350, NoTarget, false},
      {300, 215, NoTarget, false},
      {3, 3, NoTarget, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hit_test(updater.ui, c.x, c.y), c.target) << c.x << "," << c.y;
    EXPECT_EQ(in_drag_area(updater.ui, c.x, c.y), c.drag) << c.x << "," << c.y;
  }
}

TEST_F(WindowRules, TheHandShowsOverEnabledElementsOnly) {
  struct Case {
    bool running, launch_ready, dev;
    bool check, action;
  };
  const Case cases[] = {
      {true, false, false, false, false},  {true, true, true, false, false}, {false, false, false, true, false},
      {false, true, false, true, true},    {false, false, true, true, true},
  };
  for (const Case& c : cases) {
    set_state({c.running, c.launch_ready});
    updater.ui.dev_folder = c.dev;
    EXPECT_EQ(wants_hand_cursor(updater.ui, CHECK_X, CHECK_Y), c.check);
    EXPECT_EQ(wants_hand_cursor(updater.ui, ACTION_X, ACTION_Y), c.action);
    EXPECT_TRUE(wants_hand_cursor(updater.ui, CLOSE_X_AT, CLOSE_Y_AT));
    EXPECT_TRUE(wants_hand_cursor(updater.ui, MINUS_X, MINUS_Y));
    EXPECT_FALSE(wants_hand_cursor(updater.ui, BANNER_X, BANNER_Y));
    EXPECT_FALSE(wants_hand_cursor(updater.ui, 300, 350));
  }
}

TEST_F(WindowRules, HoverAndPressFollowThePointerAndAskForRepaints) {
  WithoutResponder quiet(window);
  ui::WindowEvents events = window_events(updater);
  events.pointer_move(CHECK_X, CHECK_Y);
  EXPECT_EQ(updater.ui.hover, CheckButton);
  EXPECT_TRUE(take_repaint_notice());
  events.pointer_move(CHECK_X + 1, CHECK_Y);  // the same element: nothing to repaint
  EXPECT_FALSE(repaint_notice_pending());
  events.press(BANNER_X, BANNER_Y);
  EXPECT_EQ(updater.ui.pressed, NoTarget);
  EXPECT_FALSE(repaint_notice_pending());
  events.pointer_move(MINUS_X, MINUS_Y);
  EXPECT_EQ(updater.ui.hover, MinimiseBox);
  EXPECT_TRUE(take_repaint_notice());
  events.press(MINUS_X, MINUS_Y);
  EXPECT_EQ(updater.ui.pressed, MinimiseBox);
  EXPECT_TRUE(take_repaint_notice());
  events.pointer_leave();
  EXPECT_EQ(updater.ui.hover, NoTarget);
  EXPECT_TRUE(take_repaint_notice());
  events.pointer_leave();
  EXPECT_FALSE(repaint_notice_pending());
}

TEST_F(WindowRules, APressReleasedOnAnotherElementDoesNothing) {
  context.options.exit_when_done = true;  // a close would not even ask
  ui::WindowEvents events = window_events(updater);
  events.press(CLOSE_X_AT, CLOSE_Y_AT);
  EXPECT_EQ(updater.ui.pressed, CloseBox);
  events.release(MINUS_X, MINUS_Y);
  EXPECT_EQ(updater.ui.pressed, NoTarget);

  events.press(CHECK_X, CHECK_Y);
  events.release(300, 350);  // moved off the button before releasing
  events.press(300, 350);
  events.release(CLOSE_X_AT, CLOSE_Y_AT);  // released on an element not pressed
  EXPECT_FALSE(stop_requested());
  EXPECT_FALSE(worker_running());
  EXPECT_EQ(window.count(plat::MSG_CLOSE), 0);
  EXPECT_EQ(questions, 0);
}

TEST_F(WindowRules, DisabledButtonsAndKeysDoNothing) {
  // During a run both buttons are disabled: a click, F5 and Enter change nothing.
  set_state({true, true});
  click(CHECK_X, CHECK_Y);
  click(ACTION_X, ACTION_Y);
  key_command(updater, ui::WindowKey::F5);
  key_command(updater, ui::WindowKey::Enter);
  // After a run that left nothing to launch, outside a development folder.
  set_state({false, false});
  install_game();
  click(ACTION_X, ACTION_Y);
  key_command(updater, ui::WindowKey::Enter);
  EXPECT_FALSE(worker_running());
  EXPECT_FALSE(plat::file_exists(join_path(context.game_dir, "started")));
  EXPECT_EQ(window.count(plat::MSG_CLOSE), 0);
  EXPECT_EQ(updater.ui.pressed, NoTarget);
}

TEST_F(WindowRules, TheActionButtonLaunchesTheGameOrClosesADevFolder) {
  set_state({false, true});
  install_game();
  click(ACTION_X, ACTION_Y);
  EXPECT_TRUE(game_started());
  EXPECT_TRUE(window.wait_for(plat::MSG_CLOSE, 5000));

  // In a development folder the button reads "Close", with or without launch_ready.
  stop_game();
  updater.ui.dev_folder = true;
  set_state({false, false});
  key_command(updater, ui::WindowKey::Enter);
  EXPECT_TRUE(wait_count(plat::MSG_CLOSE, 2));
  EXPECT_FALSE(plat::file_exists(join_path(context.game_dir, "started")));
}

TEST_F(WindowRules, EscDuringARunAsksAndOnlyYesStopsAndCloses) {
  set_state({true, false});
  answer = false;
  key_command(updater, ui::WindowKey::Escape);
  EXPECT_EQ(questions, 1);
  EXPECT_FALSE(stop_requested());
  EXPECT_EQ(window.count(plat::MSG_CLOSE), 0);

  answer = true;
  key_command(updater, ui::WindowKey::Escape);
  EXPECT_EQ(questions, 2);
  EXPECT_TRUE(stop_requested());
  EXPECT_TRUE(wait_count(plat::MSG_CLOSE, 1));
}

TEST_F(WindowRules, ClosingAsksNothingWhenIdleOrWithExitWhenDone) {
  // Idle: the close glyph closes at once.
  click(CLOSE_X_AT, CLOSE_Y_AT);
  EXPECT_TRUE(wait_count(plat::MSG_CLOSE, 1));
  // A run with --exit-when-done: the window manager's close request stops it unasked.
  set_state({true, false});
  context.options.exit_when_done = true;
  window_events(updater).close_request();
  EXPECT_EQ(questions, 0);
  EXPECT_TRUE(stop_requested());
  EXPECT_TRUE(wait_count(plat::MSG_CLOSE, 2));
}

TEST_F(WindowRules, AfterARun) {
  struct Case {
    const char* name;
    bool success, launch, exit_when_done, dev;
    bool starts_game, closes;
  };
  const Case cases[] = {
      {"good run, --launch and --exit-when-done", true, true, true, false, true, true},
      {"failed run, --launch and --exit-when-done", false, true, true, false, false, true},
      {"good run, --launch", true, true, false, false, true, true},
      {"failed run, --launch", false, true, false, false, false, false},
      {"good run, no switches", true, false, false, false, false, false},
      {"dev folder, good run, --launch", true, true, false, true, false, false},
      {"dev folder, good run, --launch and --exit-when-done", true, true, true, true, false, true},
  };
  install_game();
  int closes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context.options.launch = c.launch;
    context.options.exit_when_done = c.exit_when_done;
    updater.ui.dev_folder = c.dev;
    window_message(updater, plat::MSG_RUN_DONE, c.success ? 1 : 0, 0);
    if (c.starts_game) {
      EXPECT_TRUE(game_started());
      stop_game();
    } else {
      EXPECT_FALSE(plat::file_exists(join_path(context.game_dir, "started")));
    }
    if (c.closes) ++closes;
    EXPECT_TRUE(wait_count(plat::MSG_CLOSE, closes));
  }
}

TEST_F(WindowRules, TheWheelScrollsThreeLinesANotchAndNeverBelowTheNewest) {
  WithoutResponder quiet(window);
  ui::WindowEvents events = window_events(updater);
  for (int i = 0; i < 5; ++i) events.wheel(-1);
  EXPECT_EQ(updater.ui.feed_scroll, 0);
  events.wheel(+1);
  EXPECT_EQ(updater.ui.feed_scroll, 3);
  EXPECT_TRUE(repaint_notice_pending());
}

TEST_F(WindowRules, ARefreshClearsTheRepaintNoticeBeforePainting) {
  WithoutResponder quiet(window);
  notify_ui();
  ASSERT_TRUE(repaint_notice_pending());
  window_message(updater, plat::MSG_REFRESH, 0, 0);
  EXPECT_FALSE(repaint_notice_pending());
  // So the next change asks again.
  notify_ui();
  EXPECT_TRUE(repaint_notice_pending());
}

TEST_F(WindowRules, F5WhenIdleStartsOneRunAndASecondF5ChangesNothing) {
  // A host written wrong fails every pass at once, but is no refusal: the run waits out
  // the pauses between its passes, and is still running for the second F5.
  context.update_hosts = {"[::1", "[::1"};
  key_command(updater, ui::WindowKey::F5);
  EXPECT_TRUE(take_snapshot().running);
  key_command(updater, ui::WindowKey::F5);
  click(CHECK_X, CHECK_Y);
  stop_worker(15000);
  EXPECT_FALSE(worker_running());
  // One run: a second start would have separated its lines with a blank one.
  for (const FeedLine& line : take_snapshot().feed) EXPECT_FALSE(line.text.empty());
  std::lock_guard<std::mutex> lock(state_mutex);
  shared_state.feed.clear();
}

TEST(WindowScale, A144DpiDisplayGivesTheScaledWindow) {
  UiState ui;
  const WindowSize size = rescale(ui, 144 / 96.0);
  EXPECT_EQ(size.width, 936);
  EXPECT_EQ(size.height, 816);
  const Layout l = compute_layout(ui.skin.scale);
  EXPECT_EQ(l.frame.left, 18);
  EXPECT_EQ(l.frame.bottom, 793);
  // The elements are hit where the scaled layout puts them.
  EXPECT_EQ(hit_test(ui, l.close_box.left, l.close_box.top), CloseBox);
  EXPECT_EQ(hit_test(ui, CLOSE_X_AT, CLOSE_Y_AT), NoTarget);
  const WindowSize back = rescale(ui, 1.0);
  EXPECT_EQ(back.width, 624);
  EXPECT_EQ(back.height, 544);
}

TEST(InstanceName, OneFolderSpelledAnyWayGivesOneName) {
  struct Case {
    const char* dir;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\Games\\Fern", "Local\\FNH_Updater_c__games_fern"},
      {"c:/games/FERN", "Local\\FNH_Updater_c__games_fern"},
      {"/home/Ann/Games/Fern", "Local\\FNH_Updater__home_ann_games_fern"},
      // Only A to Z change case; other letters stay as they are.
      {"D:\\Spiele\\ÄÖÜ", "Local\\FNH_Updater_d__spiele_ÄÖÜ"},
  };
  for (const Case& c : cases) EXPECT_EQ(instance_mutex_name(c.dir), c.name) << c.dir;
  EXPECT_NE(instance_mutex_name("C:\\Games\\Fern"), instance_mutex_name("C:\\Games\\Fern2"));
}

}  // namespace
