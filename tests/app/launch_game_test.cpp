/*
 * Calls launch_game on a test game folder with a responder standing in for the window, then reads
 * the result from the feed and from the messages received. MSG_CLOSE is expected only where the
 * program starts. A missing game stays silent, while one that cannot start adds a single feed
 * line.
 */
#include <gtest/gtest.h>

#include "app/launch_game.h"
#include "core/names.h"
#include "plat/files.h"
#include "support/game_folder.h"
#include "support/window_responder.h"

using namespace core;
using namespace app;

namespace {

TEST(LaunchGame, WithoutTheGameDoesNothing) {
  GameFolder folder;
  WindowResponder window;
  launch_game(folder.context, window.viewer);
  EXPECT_TRUE(feed().empty());
  EXPECT_FALSE(plat::file_exists(join_path(folder.context.game_dir, "started")));
  EXPECT_EQ(window.count(plat::MSG_CLOSE), 0);
}

TEST(LaunchGame, StartsTheGameInTheGameFolderAndClosesTheWindow) {
  GameFolder folder;
  WindowResponder window;
  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.installed);
  launch_game(folder.context, window.viewer);
  // The program marks its working folder, so this also shows where it was started.
  EXPECT_TRUE(game.wait_started());
  EXPECT_TRUE(window.wait_for(plat::MSG_CLOSE, 5000));
  EXPECT_TRUE(feed().empty());
}

TEST(LaunchGame, AFailedStartKeepsTheWindowOpenWithOneLine) {
  GameFolder folder;
  WindowResponder window;
  // The file exists, which sets this case apart from a missing game, but its text is nothing the
  // system can run.
  ASSERT_TRUE(write_file(folder.context.game_exe_path, "this is not a program\n"));
  launch_game(folder.context, window.viewer);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, std::string("Could not start ") + GAME_EXE_NAME);
  EXPECT_EQ(lines[0].color, FeedColor::Bad);
  EXPECT_EQ(window.count(plat::MSG_CLOSE), 0);
}

}  // namespace
