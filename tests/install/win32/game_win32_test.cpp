/*
 * Checks that a running game is still found on Windows when the letters a to z in game_exe_path
 * are turned into capitals.
 */
#include <gtest/gtest.h>

#include "install/install_support.h"
#include "plat/game_running.h"

namespace {

TEST(GameRunningWindows, PathComparisonIgnoresCase) {
  GameFolder folder;
  FakeGame game(game_dir);
  ASSERT_TRUE(game.start());
  std::string shouted = game_exe_path;
  for (char& c : shouted)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  game_exe_path = shouted;
  EXPECT_TRUE(plat::game_running());
}

}  // namespace
