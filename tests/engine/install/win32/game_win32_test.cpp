#include <gtest/gtest.h>

#include "support/game_folder.h"
#include <windows.h>

#include "core/names.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "plat/process.h"
#include "plat/win32/game_running_testing.h"
#include "plat/win32/utf.h"
#include "support/platform_support.h"

using namespace core;

namespace {

TEST(GameRunningWindows, PathComparisonIgnoresCase) {
  GameFolder folder;
  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.start());
  std::string shouted = folder.context.game_exe_path;
  for (char& c : shouted)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  folder.context.game_exe_path = shouted;
  EXPECT_TRUE(plat::game_running(folder.context.game_exe_path));
}

// A game in a folder deeper than the usual path buffer of 520 characters is still found,
// so its held files get the question instead of failing as "in use".
TEST(GameRunningWindows, GameInADeepFolderIsFound) {
  GameFolder folder;
  std::string deep = folder.context.game_dir;
  while (deep.size() < 564) {
    deep = join_path(deep, std::string(60, 'd'));
    ASSERT_TRUE(plat::make_dir(deep)) << deep.size();
  }
  const std::string exe = join_path(deep, GAME_EXE_NAME);
  ASSERT_TRUE(CopyFileW(plat::to_utf16(test_program("fnh_game_stub")).c_str(), plat::to_utf16(exe).c_str(), FALSE));
  // The stand-in writes its marks into its working folder, which stays a short one: a
  // working folder cannot be that deep.
  const std::string marks = folder.dir.path;
  if (!plat::start_process(exe, {}, marks))
    GTEST_SKIP() << "this system starts no program from a " << exe.size() << "-character path (Wine 8 stops at 260)";
  ASSERT_TRUE(wait_for_file(join_path(marks, "started"), 15000));
  const std::string saved = folder.context.game_exe_path;
  folder.context.game_exe_path = exe;
  EXPECT_TRUE(plat::game_running(folder.context.game_exe_path)) << exe.size() << " characters";
  folder.context.game_exe_path = saved;
  write_file(join_path(marks, "stop"), "");
  EXPECT_TRUE(wait_for_file(join_path(marks, "exited"), 15000));
}

// The same where no game can be started that deep: a path longer than the first buffer.
TEST(GameRunningWindows, PathLongerThanTheFirstBufferIsReadWhole) {
  GameFolder folder;
  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.start());
  plat::set_first_path_buffer_for_testing(8);
  EXPECT_TRUE(plat::game_running(folder.context.game_exe_path)) << folder.context.game_exe_path.size() << " characters";
  plat::set_first_path_buffer_for_testing(0);
}

}  // namespace
