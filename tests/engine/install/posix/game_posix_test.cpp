#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "core/names.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "support/game_folder.h"

using namespace core;

namespace {

TEST(GameRunningLinux, GameFolderReachedThroughALinkCounts) {
  GameFolder folder;
  TempDir real;
  FakeGame game(real.path);
  ASSERT_TRUE(game.start());
  std::string link = folder.dir.file("linked");
  ASSERT_EQ(::symlink(real.path.c_str(), link.c_str()), 0);
  folder.context.game_exe_path = join_path(link, GAME_EXE_NAME);
  EXPECT_TRUE(plat::game_running(folder.context.game_exe_path));
}

// The update renames the new executable over the running one; the running game then
// shows its old file as deleted, and it still runs from this folder.
TEST(GameRunningLinux, GameWhoseExecutableWasReplacedStillCounts) {
  GameFolder folder;
  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.start());
  std::string fresh = folder.context.game_exe_path + ".tmp";
  ASSERT_TRUE(write_file(fresh, "new build"));
  ASSERT_EQ(std::rename(fresh.c_str(), folder.context.game_exe_path.c_str()), 0);
  EXPECT_TRUE(plat::game_running(folder.context.game_exe_path));
}

// A process that cannot be inspected is judged by its name alone, wherever it runs from.
TEST(GameRunningLinux, GameOfAnotherUserCountsByNameAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to look at a game as another user";
  GameFolder folder;
  TempDir elsewhere;
  FakeGame game(elsewhere.path);
  ASSERT_TRUE(game.start());
  EXPECT_FALSE(plat::game_running(folder.context.game_exe_path));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // nobody may not read root's /proc/<pid>/exe.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(plat::game_running(folder.context.game_exe_path) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
