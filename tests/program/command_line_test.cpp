// The real updater's command line as a script, a shortcut or a typo gives it: what is
// answered or refused before anything is written, and the switches that take a value.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/version.h"
#include "plat/files.h"
#include "support/child_process.h"
#include "support/install_checks.h"
#include "support/program_fixture.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

using namespace core;

namespace {

using testsrv::reply;

struct CommandLine : ProgramFixture {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
    // The updater in a folder of its own: a lost --gamedir value must not make it the game's.
    bin = join_path(base.path, "bin");
    dir = join_path(base.path, "Fernhollow");
    ASSERT_TRUE(plat::make_dir(bin));
    ASSERT_TRUE(plat::make_dir(dir));
    updater = join_path(bin, UPDATER_EXE_NAME);
    ASSERT_TRUE(ProgramFixture::copy_updater(FNH_UPDATER_BINARY, updater));
    output = join_path(base.path, "output.txt");
  }
  // Runs the updater to its end; its standard output and error together.
  std::string run(const std::vector<std::string>& args, int& code) {
    plat::remove_file(output);
    ChildPtr child = start_child(updater, args, output);
    EXPECT_NE(child, nullptr);
    code = -1;
    if (child) {
      EXPECT_TRUE(wait_child(*child, 90000, code));
    }
    return read_file(output);
  }

  std::string log() const { return read_file(join_path(dir, SESSION_LOG_NAME)); }

  TempDir base;
  std::string bin, dir, updater, output;
};

// Each is settled from the command line alone: no request, no log, nothing made in the
// updater's folder or the game's.
TEST_F(CommandLine, AnsweredOrRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  const std::string missing = join_path(base.path, "Fernhollw");
  const std::string not_folder = join_path(base.path, "output.txt");
  const Case cases[] = {
      {{"--help"}, 0, "Usage: FNH_Updater"},
      {{"--console", "--help", "--gamedir", dir}, 0, "--check-only"},
      {{"-h"}, 0, "--exit-when-done"},
      {{"--version"}, 0, std::string("FNH_Updater ") + UPDATER_VERSION},
      {{"--console", "--gamedir", ""}, 2, "--gamedir needs a folder: nothing was done"},
      {{"--console", "--gamedir"}, 2, "--gamedir needs a folder"},
      // An unset variable left unquoted: the next switch is no folder.
      {{"--console", "--gamedir", "--exit-when-done"}, 2, "--gamedir needs a folder"},
      {{"--console", "--gamedir="}, 2, "--gamedir needs a folder"},
      // Without --console too: the window would update the updater's own folder.
      {{"--gamedir", ""}, 2, "--gamedir needs a folder"},
      {{"--console", "--verfy", "--gamedir", dir}, 2, "Unknown switch \"--verfy\" (FNH_Updater --help lists them): nothing was done"},
      {{"--console", "--launch=1", "--gamedir", dir}, 2, "Unknown switch \"--launch=1\""},
      {{"--console", dir}, 2, "Unexpected argument \"" + dir + "\" (a game folder goes after --gamedir)"},
      {{"--console", "--progress", "xml", "--gamedir", dir}, 2, "--progress takes text or json"},
      // A channel is one plain folder of the site: nothing that could leave it.
      {{"--console", "--channel", "../live", "--gamedir", dir}, 2, "--channel needs a name of 1 to 32 letters, digits"},
      {{"--console", "--channel=", "--gamedir", dir}, 2, "--channel needs a name"},
      {{"--console", "--channel", "--gamedir", dir}, 2, "--channel needs a name"},
      {{"--console", "--gamedir", missing}, 2, "Game folder " + missing + " does not exist: nothing was done"},
      {{"--gamedir=" + missing, "--exit-when-done"}, 2, "Game folder " + missing + " does not exist"},
      {{"--console", "--gamedir", not_folder}, 2, "is not a folder"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    ASSERT_TRUE(write_file(not_folder, "a file"));
    int code = -1;
    const std::string said = run(c.args, code);
    EXPECT_EQ(code, c.code) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(plat::file_exists(join_path(bin, SESSION_LOG_NAME)));
    EXPECT_FALSE(plat::file_exists(join_path(bin, "dat")));
    EXPECT_FALSE(plat::file_exists(join_path(dir, SESSION_LOG_NAME)));
    EXPECT_FALSE(plat::file_exists(missing));
  }
}

// "--name=value" is "--name value"; a rate that rounds to nothing is a rate all the same.
TEST_F(CommandLine, ValuesAfterAnEqualsSign) {
  const std::string body = "new pack";
  server->on("/dat/a.pck", testsrv::file_reply(body));
  server->on("/dat/a.pck.md5", reply(200, md5_hex(body) + "  a.pck\n"));
  server->on("/dat/filelist.txt", reply(200, "a.pck\n"));
  ASSERT_TRUE(write_file(join_path(dir, GAME_EXE_NAME), "the game"));
  server->on(std::string("/client/") + GAME_EXE_NAME + ".md5", reply(200, md5_hex("the game") + "\n"));
  int code = -1;
  const std::string said = run({"--console", "--exit-when-done", "--gamedir=" + dir, "--max-rate=0.5"}, code);
  EXPECT_EQ(code, 0) << said;
  EXPECT_EQ(read_file(join_path(dir, "dat/a.pck")), body) << said;
  EXPECT_NE(log().find("--max-rate 0.5 is below the least rate a download keeps its connection at: capping at 16k"),
            std::string::npos)
      << log();
  EXPECT_FALSE(plat::file_exists(join_path(bin, SESSION_LOG_NAME)));
}

// Two runs: the second keeps the first one's log as the previous generation, and the header
// says the time with its offset from UTC, as the system knows it.
TEST_F(CommandLine, LogKeepsThePreviousRunAndTheTimeZone) {
  ASSERT_TRUE(write_file(join_path(dir, GAME_EXE_NAME), "the game"));
  server->on(std::string("/client/") + GAME_EXE_NAME + ".md5", reply(200, md5_hex("the game") + "\n"));
  server->on("/dat/filelist.txt", reply(200, ""));
  // Wine takes its time zone from its own settings, not from TZ.
  const bool zone_given = !testsrv::running_under_wine();
  if (zone_given) set_child_environment("TZ", "XST-5:30");
  int first = -1, second = -1;
  run({"--console", "--exit-when-done", "--gamedir", dir}, first);
  const std::string first_log = log();
  run({"--console", "--exit-when-done", "--max-rate", "1", "--gamedir", dir}, second);
  set_child_environment("TZ", "");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(read_file(join_path(dir, PREVIOUS_SESSION_LOG_NAME)), first_log);
  EXPECT_NE(log().find("--max-rate 1 is below"), std::string::npos) << log();
  const std::vector<std::string> lines = lines_of(log());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines.front(), std::regex("Fernhollow Updater 2\\.2\\.2  \\d{4}-\\d{2}-\\d{2}  "
                                                         "\\d{2}:\\d{2}:\\d{2} [+-]\\d{2}:\\d{2}")))
      << lines.front();
  if (zone_given) {
    EXPECT_EQ(lines.front().substr(lines.front().size() - 6), "+05:30");
  }
  EXPECT_NE(lines.back().find("Exit code 0 - finished"), std::string::npos) << log();
}

}  // namespace
