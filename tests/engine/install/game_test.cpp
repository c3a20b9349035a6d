/*
 * Checks that plat::game_running goes by the executable's path, so a game started from another
 * folder does not count.
 */
#include <gtest/gtest.h>

#include "core/names.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "support/game_folder.h"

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

  // The other folder's game has not been stopped, so it must still be ignored here.
  ASSERT_TRUE(game.stop());
  EXPECT_FALSE(plat::game_running(folder.context.game_exe_path));
}

}  // namespace
