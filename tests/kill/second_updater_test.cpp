// A second real updater started on a folder that one is updating, through other
// spellings of the folder: it must neither resume the first one's downloads nor let a
// script go on, so with --console it says so and ends with its own code.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "plat/files.h"
#include "plat/time.h"
#include "support/child_process.h"
#include "support/install_checks.h"
#include "support/platform_support.h"
#include "support/program_fixture.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

using namespace core;

namespace {

constexpr int FOLDER_HELD = 3;

bool ends_with_text(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string other_case(std::string path) {
  for (size_t i = path.find_last_of("/\\") + 1; i < path.size(); ++i)
    path[i] = static_cast<char>(std::isupper(static_cast<unsigned char>(path[i])) ? std::tolower(path[i])
                                                                                 : std::toupper(path[i]));
  return path;
}

struct SecondUpdater : ProgramFixture {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
    // One file at about 400 KB/s: the first updater is busy for several seconds.
    std::string body = pattern(3 * 1048576, 71);
    testsrv::FaultReply slow = testsrv::trickle(body, 16384, 40);
    slow.honour_range = true;
    server->on("/dat/big.pck", slow);
    server->on("/dat/big.pck.md5", testsrv::reply(200, md5_hex(body) + "  big.pck\n"));
    server->on("/dat/filelist.txt", testsrv::reply(200, "big.pck\n"));
    server->on(std::string("/client/") + GAME_EXE_NAME + ".md5", testsrv::reply(200, md5_hex("game") + "\n"));
    game = join_path(base.path, "FernGame");
    ASSERT_TRUE(plat::make_dir(game));
    ASSERT_TRUE(plat::make_dir(join_path(game, "sub")));
    ASSERT_TRUE(write_file(join_path(game, GAME_EXE_NAME), "game"));
  }
  ChildPtr start(const std::string& folder, const std::string& output = std::string()) {
    return start_updater(FNH_UPDATER_BINARY, folder, output);
  }

  TempDir base;
  TempDir scratch;
  std::string game;
};

TEST_F(SecondUpdater, AnySpellingOfTheFolderMeetsTheFirst) {
  struct Spelling {
    std::string what;
    std::string path;
  };
  std::vector<Spelling> spellings = {{"the same path", game},
                                     {"through a parent reference", join_path(join_path(game, "sub"), "..")}};
  const std::string link = join_path(base.path, "link-to-game");
  // Wine makes a link to a folder that cannot be opened at all: no spelling of it then.
  if (make_symlink(game, link, true) && !plat::folder_identity(link).empty())
    spellings.push_back({"through a symbolic link", link});
  else
    std::printf("second updater: no symbolic link to a folder that opens on this system, that spelling is not tried\n");
  if (WINDOWS_NAMES) spellings.push_back({"in other letter case", other_case(game)});

  ChildPtr first = start(game);
  ASSERT_NE(first, nullptr);
  const std::string log = join_path(game, SESSION_LOG_NAME);
  ASSERT_TRUE(poll([&] { return read_shared(log).find("file(s) to download") != std::string::npos; }, 60000))
      << read_shared(log);

  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.what);
    const std::string output = scratch.file("second.txt");
    ChildPtr second = start(s.path, output);
    ASSERT_NE(second, nullptr);
    int code = -1;
    ASSERT_TRUE(wait_child(*second, 30000, code)) << "the second updater went on working";
    EXPECT_EQ(code, FOLDER_HELD);
    // One line naming the folder as the updater made it absolute.
    std::string said = read_file(output);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    EXPECT_EQ(said.rfind("Another updater is already updating ", 0), 0u) << said;
    EXPECT_TRUE(ends_with_text(said, ": nothing was done.")) << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;
  }
  int code = -1;
  EXPECT_TRUE(wait_child(*first, 120000, code)) << "the first updater did not end";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(join_path(game, "dat/big.pck")), pattern(3 * 1048576, 71));
  EXPECT_FALSE(plat::file_exists(join_path(game, "dat/big.pck.tmp")));
  expect_cache_vouches_truly(game);
  if (plat::file_exists(link)) plat::remove_file(link);
}

// Off Windows letter case is part of a name: /g/Fern and /g/fern are two folders, and
// an updater on each runs to its end.
TEST_F(SecondUpdater, FoldersThatDifferInLetterCaseRunSideBySideOffWindows) {
  if (WINDOWS_NAMES) GTEST_SKIP() << "one folder on Windows";
  const std::string twin = other_case(game);
  ASSERT_TRUE(plat::make_dir(twin));
  ASSERT_TRUE(write_file(join_path(twin, GAME_EXE_NAME), "game"));
  ChildPtr first = start(game);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(poll([&] { return read_shared(join_path(game, SESSION_LOG_NAME)).find("file(s) to download") !=
                                std::string::npos; },
                   60000));
  ChildPtr second = start(twin, scratch.file("twin.txt"));
  ASSERT_NE(second, nullptr);
  int code = -1;
  ASSERT_TRUE(wait_child(*second, 120000, code));
  EXPECT_EQ(code, 0) << read_file(scratch.file("twin.txt"));
  ASSERT_TRUE(wait_child(*first, 120000, code));
  EXPECT_EQ(code, 0);
}

}  // namespace
