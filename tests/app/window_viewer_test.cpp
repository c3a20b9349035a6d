// The window's run viewer: each call of the run reaches the window as its message, with its
// value, and the game question's answer comes back.
#include <gtest/gtest.h>

#include <vector>

#include "app/window_viewer.h"
#include "support/game_folder.h"
#include "support/window_responder.h"

namespace {

TEST(WindowRequests, RunDoneAndCloseArePostedWithTheirValues) {
  GameFolder folder;
  WindowResponder window;
  window.viewer.run_done(true);
  window.viewer.run_done(false);
  window.viewer.close();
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
  EXPECT_FALSE(app::WindowViewer().ask_game_running({}) == core::GameAnswer::Retry);  // no window at all
  WindowResponder window;
  window.set_game_running_answers({ANSWER_RETRY, ANSWER_CANCEL});
  EXPECT_TRUE(window.viewer.ask_game_running({}) == core::GameAnswer::Retry);
  EXPECT_FALSE(window.viewer.ask_game_running({}) == core::GameAnswer::Retry);
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 2);
}

}  // namespace
