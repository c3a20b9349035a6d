// The real updater, copied into a game folder and run the way a launcher or a script
// runs it with --exit-when-done: what its exit code says, and what its session log
// holds after it has replaced itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "engine/self_update.h"
#include "plat/executable.h"
#include "plat/files.h"
#include "plat/time.h"
#include "support/child_process.h"
#include "support/install_checks.h"
#include "support/program_fixture.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

using namespace core;
using namespace engine;

namespace {

using testsrv::reply;

struct ProgramRun : ProgramFixture {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
    dir = join_path(base.path, "Fernhollow");
    ASSERT_TRUE(plat::make_dir(dir));
    ASSERT_TRUE(plat::make_dir(join_path(dir, "dat")));
    ASSERT_TRUE(write_file(join_path(dir, GAME_EXE_NAME), EXE));
    updater = join_path(dir, UPDATER_EXE_NAME);
    ASSERT_TRUE(write_file(updater, read_file(FNH_UPDATER_BINARY)));
    ASSERT_TRUE(plat::make_executable_like(updater, FNH_UPDATER_BINARY));
    server->on(std::string("/client/") + GAME_EXE_NAME + ".md5", reply(200, md5_hex(EXE) + "\n"));
  }
  // A data file the run downloads: served as published, or with other bytes than its
  // checksum names.
  void serve(const std::string& name, const std::string& body, const std::string& served) {
    server->on("/dat/" + name, testsrv::file_reply(served));
    server->on("/dat/" + name + ".md5", reply(200, md5_hex(body) + "  " + name + "\n"));
  }

  ChildPtr start() { return start_updater(updater, dir); }

  std::string log() const { return read_shared(join_path(dir, SESSION_LOG_NAME)); }

  const std::string EXE = "the game, version 1";
  TempDir base;
  std::string dir, updater;
};

// 0 only for a run that ended well; the Windows updater is always windowed, so this is
// the window's exit code there and the console run's natively.
TEST_F(ProgramRun, ExitCodeIsTheRunsResult) {
  struct Case {
    const char* what;
    std::function<void(ProgramRun&)> arrange;
    int code;
    bool closed_mid_run = false;
  };
  const Case cases[] = {
      {"success",
       [](ProgramRun& t) {
         t.serve("a.pck", "new pack", "new pack");
         t.server->on("/dat/filelist.txt", reply(200, "a.pck\n"));
       },
       0},
      {"server unreachable",
       [](ProgramRun&) {
         set_child_environment("FNH_UPDATE_HOSTS", testsrv::host_with_port(testsrv::unused_port()));
       },
       1},
      {"one file failed",
       [](ProgramRun& t) {
         t.serve("a.pck", "new pack", "new pack");
         t.serve("b.pck", "the published pack", "other bytes");
         t.server->on("/dat/filelist.txt", reply(200, "a.pck\nb.pck\n"));
       },
       1},
      {"cancelled",
       [](ProgramRun& t) {
         const std::string body = pattern(1048576, 7);
         t.server->on("/dat/slow.pck", testsrv::trickle(body, 16384, 200));
         t.server->on("/dat/slow.pck.md5", reply(200, md5_hex(body) + "\n"));
         t.server->on("/dat/filelist.txt", reply(200, "slow.pck\n"));
       },
       1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.closed_mid_run && !testsrv::running_under_wine()) continue;  // natively there is no window to close
    set_child_environment("FNH_UPDATE_HOSTS", server->host);
    c.arrange(*this);
    plat::remove_file(join_path(dir, "dat/a.pck"));
    ChildPtr child = start();
    ASSERT_NE(child, nullptr);
    if (c.closed_mid_run) {
      ASSERT_TRUE(poll([&] { return log().find("file(s) to download") != std::string::npos; }, 60000)) << log();
      ASSERT_TRUE(poll([&] { return close_child_window(*child); }, 10000));
    }
    int code = -1;
    ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
    EXPECT_EQ(code, c.code) << log();
  }
}

// The updater that replaces itself closes its log before the new one starts, and the new
// one goes on in the same log: the downloads and the summary are there.
TEST_F(ProgramRun, SessionLogAfterARestartHoldsTheSuccessorsRun) {
  std::string newer = read_file(updater);
  const size_t marker = newer.find(VERSION_MARKER);
  ASSERT_NE(marker, std::string::npos);
  newer.replace(marker, std::string(VERSION_MARKER).size(), std::string(VERSION_MARKER_KEY) + "9.9.9;");
  const std::string url = std::string("/client/") + UPDATER_EXE_NAME;
  server->on(url, testsrv::file_reply(newer));
  server->on(url + ".md5", reply(200, md5_hex(newer) + "  " + UPDATER_EXE_NAME + "\n"));
  serve("a.pck", "new pack", "new pack");
  server->on("/dat/filelist.txt", reply(200, "a.pck\n"));

  ChildPtr child = start();
  ASSERT_NE(child, nullptr);
  int code = -1;
  ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
  EXPECT_EQ(code, 0) << "the run was handed over";
  // The successor runs on by itself, with --exit-when-done as well.
  ASSERT_TRUE(poll([&] { return log().find("All done!") != std::string::npos; }, 60000)) << log();
  const std::string text = log();
  const size_t restart = text.find("New updater 9.9.9 - restarting it...");
  const size_t updated = text.find("Updater was updated.");
  const size_t downloaded = text.find("a.pck: update available");
  ASSERT_NE(restart, std::string::npos) << text;
  EXPECT_NE(updated, std::string::npos) << text;
  EXPECT_LT(restart, updated) << text;
  EXPECT_LT(updated, downloaded) << text;
  EXPECT_LT(downloaded, text.find("All done!")) << text;
  EXPECT_EQ(read_file(join_path(dir, "dat/a.pck")), "new pack");
  // Let the successor end before its folder goes.
  poll([&] { return !plat::file_exists(updater + ".old") && plat::remove_file(updater); }, 15000);
}

}  // namespace
