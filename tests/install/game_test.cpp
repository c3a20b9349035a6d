/*
 * Covers three things: when a game counts as running, what launch_game does, and which requests
 * reach the window. Each test first builds its own GameFolder. Where a WindowResponder follows, it
 * records the messages posted to the window, and feed() holds the lines for the user. A launch is
 * therefore judged by the started program or its marker, by the feed, and by whether a close
 * message came.
 */
#include <gtest/gtest.h>

#include "app/launch_game.h"
#include "core/names.h"
#include "install/install_support.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "support/window_responder.h"

namespace {

TEST(GameRunning, OnlyAGameStartedFromThisFolderCounts) {
  GameFolder folder;
  EXPECT_FALSE(plat::game_running(folder.context.game_exe_path));

  // This game keeps running to the end of the test, so the last check also proves that it is still
  // ignored once the folder's own game has stopped.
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

TEST(LaunchGame, WithoutTheGameDoesNothing) {
  GameFolder folder;
  WindowResponder window;
  launch_game(folder.context);
  EXPECT_TRUE(feed().empty());
  EXPECT_FALSE(plat::file_exists(join_path(folder.context.game_dir, "started")));
  EXPECT_EQ(window.count(plat::MSG_CLOSE), 0);
}

TEST(LaunchGame, StartsTheGameInTheGameFolderAndClosesTheWindow) {
  GameFolder folder;
  WindowResponder window;
  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.installed);
  launch_game(folder.context);
  // The program marks its working folder, so this also shows where it was started.
  EXPECT_TRUE(game.wait_started());
  EXPECT_TRUE(window.wait_for(plat::MSG_CLOSE, 5000));
  EXPECT_TRUE(feed().empty());
}

TEST(LaunchGame, AFailedStartKeepsTheWindowOpenWithOneLine) {
  GameFolder folder;
  WindowResponder window;
  // The file exists, so this is not the silent missing-game case above; its text cannot be run, so
  // the start itself fails and must be reported.
  ASSERT_TRUE(write_file(folder.context.game_exe_path, "this is not a program\n"));
  launch_game(folder.context);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, std::string("Could not start ") + GAME_EXE_NAME);
  EXPECT_EQ(lines[0].color, Bad);
  EXPECT_EQ(window.count(plat::MSG_CLOSE), 0);
}

TEST(WindowRequests, RunDoneAndCloseArePostedWithTheirValues) {
  GameFolder folder;
  WindowResponder window;
  viewer_run_done(true);
  viewer_run_done(false);
  viewer_close();
  // Close is requested last, so once it has arrived the two run-done messages before it can be
  // checked as well.
  ASSERT_TRUE(window.wait_for(plat::MSG_CLOSE, 5000));
  std::vector<RecordedMessage> got;
  // Refresh messages may come in between at any point; leaving them out keeps the count and the
  // order fixed.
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
  // Answers are used up in order: the first question gets Retry, the second Cancel.
  window.set_game_running_answers({ANSWER_RETRY, ANSWER_CANCEL});
  EXPECT_TRUE(viewer_ask_game_running() == GameAnswer::Retry);
  EXPECT_FALSE(viewer_ask_game_running() == GameAnswer::Retry);
  // Two, not three: the first question was asked before this window existed.
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 2);
}

}  // namespace
