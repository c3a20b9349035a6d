// A game folder at the top of a drive. Drive Q: is a folder of its own: run_wine_tests.sh
// maps it in the Wine prefix (on Windows: subst Q: <folder>).
#include <gtest/gtest.h>

#include <windows.h>

#include "app/startup.h"
#include "core/names.h"
#include "core/options.h"
#include "engine/self_update.h"
#include "plat/files.h"
#include "plat/process.h"
#include "support/game_folder.h"
#include "support/platform_support.h"
#include "support/temp_dir.h"

using namespace core;
using namespace engine;
using namespace app;

namespace {

// Stands in another folder of the drive for the test, as a shortcut or a script may.
struct CurrentFolder {
  explicit CurrentFolder(const std::string& path) {
    wchar_t buffer[MAX_PATH];
    saved.assign(buffer, GetCurrentDirectoryW(MAX_PATH, buffer));
    ok = SetCurrentDirectoryW(std::wstring(path.begin(), path.end()).c_str()) != 0;
  }
  ~CurrentFolder() { SetCurrentDirectoryW(saved.c_str()); }
  std::wstring saved;
  bool ok = false;
};

TEST(DriveRoot, TheSameFolderReachesTheRunTheRestartAndTheGame) {
  if (!plat::file_exists("Q:\\")) GTEST_SKIP() << "no drive Q: (tools/run_wine_tests.sh maps one)";
  ASSERT_TRUE(plat::make_dir("Q:\\elsewhere"));
  ASSERT_TRUE(plat::make_dir("Q:\\sub"));
  CurrentFolder here("Q:\\elsewhere");
  ASSERT_TRUE(here.ok);
  const std::string echo = read_file(test_program("fnh_echo_args"));
  ASSERT_FALSE(echo.empty());

  struct Case {
    const char* given;
    const char* game_dir;
  };
  const Case cases[] = {
      {"Q:\\", "Q:\\"},
      // Q: alone is the current folder on Q: as Windows reads it, resolved once at start.
      {"Q:", "Q:\\elsewhere"},
      {"Q:\\sub\\", "Q:\\sub"},
      {"\\\\?\\Q:\\", "\\\\?\\Q:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const RunContext context = parse_arguments(absolute_arguments({"--gamedir", c.given}), "C:\\other\\FNH_Updater.exe");
    EXPECT_EQ(context.game_dir, c.game_dir);
    EXPECT_EQ(context.data_dir, join_path(c.game_dir, "dat"));
    EXPECT_EQ(context.game_exe_path, join_path(c.game_dir, GAME_EXE_NAME));

    // The restart's arguments and working folder as the new updater receives them; the
    // game is started with the same working folder.
    const std::string record = join_path(context.game_dir, "--updated");
    plat::remove_file(record);
    ASSERT_TRUE(plat::start_process(test_program("fnh_echo_args"), restart_arguments(context), context.game_dir));
    const std::string text = wait_for_record(record, 15000);
    ASSERT_FALSE(text.empty());
    std::vector<std::string> got = lines_of(text);
    ASSERT_EQ(got.size(), 3u);
    // The child names its working folder without the \\?\ prefix.
    EXPECT_EQ(got[0], context.game_dir.compare(0, 4, "\\\\?\\") == 0 ? context.game_dir.substr(4) : context.game_dir);
    EXPECT_EQ(got[1], "--gamedir");
    EXPECT_EQ(got[2], context.game_dir);
    plat::remove_file(record);
  }

  // An updater kept at the top of the drive serves that drive's root.
  EXPECT_EQ(parse_arguments({}, "Q:\\FNH_Updater.exe").game_dir, "Q:\\");
}

// Quoting keeps every argument whole, also one that ends in backslashes or holds quotes.
TEST(StartProcess, ArgumentsArriveUnchanged) {
  TempDir dir;
  const std::string record = dir.file("record");
  const std::vector<std::string> args = {record, "Q:\\", "a b\\\\", "say \"hi\"", "\\\\server\\share\\", ""};
  ASSERT_TRUE(plat::start_process(test_program("fnh_echo_args"), args, dir.path));
  const std::string text = wait_for_record(record, 15000);
  ASSERT_FALSE(text.empty());
  std::vector<std::string> got = lines_of(text);
  std::vector<std::string> expected(args.begin() + 1, args.end());
  expected.insert(expected.begin(), got.empty() ? std::string() : got[0]);
  EXPECT_EQ(got, expected);
}

}  // namespace
