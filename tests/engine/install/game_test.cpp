#include <gtest/gtest.h>

#include "core/names.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "support/game_folder.h"
#include "support/window_responder.h"

using namespace engine;

namespace {

TEST(GameRunning, OnlyAGameStartedFromThisFolderCounts) {
  GameFolder folder;
  EXPECT_FALSE(plat::game_running(folder.context.game_exe_path));

  TempDir elsewhere;
  FakeGame other(elsewhere.path);
  ASSERT_TRUE(other.start());
  EXPECT_FALSE(plat::game_running(folder.context.game_exe_path));

  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.start());
  EXPECT_TRUE(plat::game_running(folder.context.game_exe_path));

  ASSERT_TRUE(game.stop());
  EXPECT_FALSE(plat::game_running(folder.context.game_exe_path));
}

TEST(WindowRequests, RunDoneAndCloseArePostedWithTheirValues) {
  GameFolder folder;
  WindowResponder window;
  viewer_run_done(true);
  viewer_run_done(false);
  viewer_close();
  ASSERT_TRUE(window.wait_for(plat::MSG_CLOSE, 5000));
  std::vector<RecordedMessage> got;
  for (const RecordedMessage& m : window.messages())
    if (m.msg != plat::MSG_REFRESH) got.push_back(m);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].msg, plat::MSG_RUN_DONE);
  EXPECT_EQ(got[0].wparam, 1u);
  EXPECT_EQ(got[1].msg, plat::MSG_RUN_DONE);
  EXPECT_EQ(got[1].wparam, 0u);
  EXPECT_EQ(got[2].msg, plat::MSG_CLOSE);
}

TEST(WindowRequests, GameClosedQuestionIsTrueOnlyForRetry) {
  GameFolder folder;
  EXPECT_FALSE(viewer_ask_game_running() == GameAnswer::Retry);  // no window at all
  WindowResponder window;
  window.set_game_running_answers({ANSWER_RETRY, ANSWER_CANCEL});
  EXPECT_TRUE(viewer_ask_game_running() == GameAnswer::Retry);
  EXPECT_FALSE(viewer_ask_game_running() == GameAnswer::Retry);
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 2);
}

}  // namespace
