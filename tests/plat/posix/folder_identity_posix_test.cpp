#include <gtest/gtest.h>
#include <sys/mount.h>

#include "core/options.h"
#include "plat/files.h"
#include "support/temp_dir.h"

namespace {

// A bind mount shows one folder under a second path that no link resolves.
TEST(FolderIdentity, ABindMountIsTheSameFolder) {
  TempDir dir;
  const std::string game = dir.file("game");
  const std::string mounted = dir.file("mounted");
  ASSERT_TRUE(plat::make_dir(game) && plat::make_dir(mounted));
  if (::mount(game.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mounts for this user";
  EXPECT_EQ(plat::folder_identity(mounted), plat::folder_identity(game));
  EXPECT_NE(plat::folder_identity(mounted), plat::folder_identity(dir.path));
  ::umount(mounted.c_str());
}

}  // namespace
