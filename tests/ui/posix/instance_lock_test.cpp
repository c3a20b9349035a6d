// One updater per game folder off Windows: the lock file in $XDG_RUNTIME_DIR, seen from this
// process and from other processes (flock(1) stands in for another updater).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "ui/posix/instance.h"
#include "ui/window.h"

using namespace ui;

namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    had_runtime_ = old != nullptr;
    if (had_runtime_) old_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", dir_.path.c_str(), 1);
  }
  void TearDown() override {
    if (had_runtime_) {
      setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  // Exit code of flock(1) trying the lock without waiting: 0 free, 1 held by somebody.
  int try_lock(const std::string& file) { return WEXITSTATUS(std::system(("flock -n '" + file + "' true").c_str())); }

  TempDir dir_;
  bool had_runtime_ = false;
  std::string old_runtime_;
};

TEST_F(InstanceLockTest, TheFirstStartHoldsTheFolderAndLaterOnesFindItTaken) {
  const std::string name = "Local\\FNH_Updater__home_player_games_fern";
  const std::string file = dir_.file("FNH_Updater__home_player_games_fern");
  EXPECT_FALSE(ui::instance_taken(name));
  EXPECT_EQ(try_lock(file), 1) << "another process sees the folder held";
  EXPECT_TRUE(ui::instance_taken(name)) << "a second start on the same folder";
  EXPECT_FALSE(ui::instance_taken("Local\\FNH_Updater__home_player_games_other")) << "another folder";

  ui::note_instance_window(0x2a00005);
  EXPECT_EQ(read_file(dir_.file("FNH_Updater__home_player_games_other")), "44040197\n")
      << "the window id goes to the lock this process holds last";
}

TEST_F(InstanceLockTest, ARestartedUpdaterTakesTheLockOverOnceTheOldOneEnds) {
  const std::string file = dir_.file("FNH_Updater__restart");
  const std::string pid_file = dir_.file("old.pid");
  // The old updater: holds the lock for a moment, then ends.
  ASSERT_EQ(std::system(("flock '" + file + "' sleep 1 & echo $! > '" + pid_file + "'").c_str()), 0);
  const std::string old_alive = "kill -0 $(cat '" + pid_file + "') 2>/dev/null";
  const auto start = std::chrono::steady_clock::now();
  auto within = [&](int seconds) { return std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds); };
  while (try_lock(file) == 0 && within(10)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(ui::instance_taken("Local\\FNH_Updater__restart")) << "the old one still holds it";

  while (std::system(old_alive.c_str()) == 0 && within(20)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Once the old one has ended this process holds the lock, so a third start finds it taken.
  while (try_lock(file) == 0 && within(20)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(try_lock(file), 1);
}

TEST_F(InstanceLockTest, AFolderTooLongForAFileNameStillHasItsLock) {
  const std::string deep = "Local\\FNH_Updater_" + std::string(300, 'a');
  EXPECT_FALSE(ui::instance_taken(deep));
  EXPECT_TRUE(ui::instance_taken(deep));
  EXPECT_FALSE(ui::instance_taken("Local\\FNH_Updater_" + std::string(299, 'a') + "b"));
}

TEST_F(InstanceLockTest, ALinkInPlaceOfTheLockIsNotFollowed) {
  const std::string victim = dir_.file("victim.txt");
  ASSERT_TRUE(write_file(victim, "keep me"));
  ASSERT_EQ(symlink(victim.c_str(), dir_.file("FNH_Updater__linked").c_str()), 0);
  EXPECT_FALSE(ui::instance_taken("Local\\FNH_Updater__linked")) << "no protection, but the start goes on";
  ui::note_instance_window(7);
  EXPECT_EQ(read_file(victim), "keep me");
}

}  // namespace
