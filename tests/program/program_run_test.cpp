// The real updater, copied into a game folder and run the way a launcher or a script
// runs it with --exit-when-done: what its exit code says, and what its session log
// holds after it has replaced itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/version.h"
#include "engine/self_update.h"
#include "plat/executable.h"
#include "plat/files.h"
#include "plat/time.h"
#include "support/child_process.h"
#include "support/install_checks.h"
#include "support/program_fixture.h"
#include "support/platform_support.h"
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
    ASSERT_TRUE(ProgramFixture::copy_updater(FNH_UPDATER_BINARY, updater));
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

// 0 only for a run that ended well, 4 for a check that found updates, 130 for a run stopped
// from outside; the Windows updater is always windowed, so this is the window's exit code
// there and the console run's natively. The log's last line says the same.
TEST_F(ProgramRun, ExitCodeIsTheRunsResult) {
  enum class During { Nothing, CloseWindow, Terminate, Interrupt };
  struct Case {
    const char* what;
    std::function<void(ProgramRun&)> arrange;
    int code;
    const char* last_line;
    During during = During::Nothing;
    std::vector<std::string> extra = {};
  };
  const auto one_new_file = [](ProgramRun& t) {
    t.serve("a.pck", "new pack", "new pack");
    t.server->on("/dat/filelist.txt", reply(200, "a.pck\n"));
  };
  const auto unreachable = [](ProgramRun&) {
    set_child_environment("FNH_UPDATE_HOSTS", testsrv::host_with_port(testsrv::unused_port()));
  };
  const auto slow_download = [](ProgramRun& t) {
    const std::string body = pattern(1048576, 7);
    t.server->on("/dat/slow.pck", testsrv::trickle(body, 16384, 200));
    t.server->on("/dat/slow.pck.md5", reply(200, md5_hex(body) + "\n"));
    t.server->on("/dat/filelist.txt", reply(200, "slow.pck\n"));
  };
  const Case cases[] = {
      {"success", one_new_file, 0, "Exit code 0 - finished"},
      {"server unreachable", unreachable, 1, "Exit code 1 - finished"},
      {"one file failed",
       [](ProgramRun& t) {
         t.serve("a.pck", "new pack", "new pack");
         t.serve("b.pck", "the published pack", "other bytes");
         t.server->on("/dat/filelist.txt", reply(200, "a.pck\nb.pck\n"));
       },
       1, "Exit code 1 - finished"},
      {"check only, updates found", one_new_file, 4, "Exit code 4 - finished", During::Nothing, {"--check-only"}},
      {"check only, server unreachable", unreachable, 1, "Exit code 1 - finished", During::Nothing, {"--check-only"}},
      {"window closed", slow_download, 1, "Exit code 1 - cancelled (the window closed during the run)",
       During::CloseWindow},
      {"SIGTERM", slow_download, 130, "Exit code 130 - stopped by SIGTERM", During::Terminate},
      {"Ctrl-C", slow_download, 130, "Exit code 130 - stopped by Ctrl-C", During::Interrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Natively there is no window to close; under Wine no console to send Ctrl-C from.
    if (c.during == During::CloseWindow && !testsrv::running_under_wine()) continue;
    if ((c.during == During::Terminate || c.during == During::Interrupt) && testsrv::running_under_wine()) continue;
    set_child_environment("FNH_UPDATE_HOSTS", server->host);
    c.arrange(*this);
    plat::remove_file(join_path(dir, "dat/a.pck"));
    plat::remove_file(join_path(dir, "dat/slow.pck.tmp"));
    std::vector<std::string> args = {"--gamedir", dir, "--console", "--exit-when-done"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ChildPtr child = start_child(updater, args);
    ASSERT_NE(child, nullptr);
    if (c.during != During::Nothing) {
      ASSERT_TRUE(poll([&] { return log().find("file(s) to download") != std::string::npos; }, 60000)) << log();
      if (c.during == During::CloseWindow) {
        ASSERT_TRUE(poll([&] { return close_child_window(*child); }, 10000));
      } else {
        // Some bytes have been written when it is stopped: they must stay for the next run.
        ASSERT_TRUE(poll([&] { return !read_shared(join_path(dir, "dat/slow.pck.tmp")).empty(); }, 60000)) << log();
        ASSERT_TRUE(stop_child(*child, c.during == During::Interrupt));
      }
    }
    int code = -1;
    ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
    EXPECT_EQ(code, c.code) << log();
    const std::vector<std::string> lines = lines_of(log());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.last_line), std::string::npos) << log();
    if (c.during == During::Terminate || c.during == During::Interrupt) {
      EXPECT_NE(log().find(std::string("Stopped by ") + (c.during == During::Terminate ? "SIGTERM" : "Ctrl-C") +
                           " - files downloaded so far are kept for the next run"),
                std::string::npos)
          << log();
      EXPECT_FALSE(read_file(join_path(dir, "dat/slow.pck.tmp")).empty()) << log();
    }
  }
}

// A request to stop that comes once the run has ended (a launcher closing its terminal)
// stops nothing: the exit code and the log's last line stay the run's own, and the log
// does not claim downloads were kept. Natively only: SIGTERM has no Windows form.
TEST_F(ProgramRun, AStopAfterTheRunsEndLeavesItsResult) {
  if (testsrv::running_under_wine()) GTEST_SKIP() << "no SIGTERM to send under Wine";
  struct Case {
    const char* what;
    std::string listed;
    int code;
  };
  serve("a.pck", "new pack", "new pack");
  serve("b.pck", "the published pack", "other bytes");
  const Case cases[] = {{"success", "a.pck\n", 0}, {"one file failed", "a.pck\nb.pck\n", 1}};
  set_child_environment("FNH_UPDATE_HOSTS", server->host);
  set_child_environment("FNH_TEST_END_HOLD_MS", "120000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->on("/dat/filelist.txt", reply(200, c.listed));
    plat::remove_file(join_path(dir, "dat/a.pck"));
    const std::string errors = join_path(base.path, "errors.txt");
    plat::remove_file(errors);
    ChildPtr child = start_child(updater, {"--gamedir", dir, "--console", "--exit-when-done"},
                                 join_path(base.path, "output.txt"), errors);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(poll([&] { return read_shared(errors).find("held after the run's end") != std::string::npos; }, 90000))
        << log();
    ASSERT_TRUE(stop_child(*child, false));
    int code = -1;
    ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
    EXPECT_EQ(code, c.code) << log();
    const std::vector<std::string> lines = lines_of(log());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Exit code " + std::to_string(c.code) + " - finished"), std::string::npos) << log();
    EXPECT_EQ(log().find("Stopped by"), std::string::npos) << log();
  }
  set_child_environment("FNH_TEST_END_HOLD_MS", "");
}

// A channel the site lacks answers 404: the feed names the channel and its path, not a
// network failure.
TEST_F(ProgramRun, AChannelTheSiteLacksIsNamed) {
  set_child_environment("FNH_UPDATE_HOSTS", server->host);
  ChildPtr child = start_child(updater, {"--gamedir", dir, "--console", "--exit-when-done", "--channel", "nope"});
  ASSERT_NE(child, nullptr);
  int code = -1;
  ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
  EXPECT_EQ(code, 1) << log();
  EXPECT_NE(log().find("The update server has no channel named nope (/channels/nope/dat/filelist.txt not found)"),
            std::string::npos)
      << log();
  EXPECT_EQ(log().find("Could not reach the update server"), std::string::npos) << log();
}

// The last line of a failed run says what to do: a button to press in the window; without
// a window (natively here), run the updater again.
TEST_F(ProgramRun, AFailedRunEndsWithWhatToDo) {
  const bool window = testsrv::running_under_wine();
  const std::string again = std::string("Run ") + UPDATER_EXE_NAME + " again to try again.";
  struct Case {
    const char* what;
    std::function<void(ProgramRun&)> arrange;
    std::string windowless, windowed;
  };
  const Case cases[] = {
      {"server unreachable",
       [](ProgramRun&) {
         set_child_environment("FNH_UPDATE_HOSTS", testsrv::host_with_port(testsrv::unused_port()));
       },
       again, "Press Check for Updates to try again."},
      {"one file failed",
       [](ProgramRun& t) {
         t.serve("b.pck", "the published pack", "other bytes");
         t.server->on("/dat/filelist.txt", reply(200, "b.pck\n"));
       },
       std::string("Some files were not updated - run ") + UPDATER_EXE_NAME + " again to try again.",
       "Some files were not updated - press Check for Updates to try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_child_environment("FNH_UPDATE_HOSTS", server->host);
    c.arrange(*this);
    ChildPtr child = start();
    ASSERT_NE(child, nullptr);
    int code = -1;
    ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
    EXPECT_EQ(code, 1);
    const std::string text = log();
    const std::string last = window ? c.windowed : c.windowless;
    // The feed's last line; only the log's own closing line (the exit code) comes after it.
    const size_t at = text.rfind("  " + last + "\n");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string after = text.substr(at + last.size() + 3);
    EXPECT_LE(std::count(after.begin(), after.end(), '\n'), 1) << text;
    EXPECT_EQ(after.find("Press Check"), std::string::npos) << text;
    EXPECT_EQ(text.find(window ? c.windowless : c.windowed), std::string::npos) << text;
  }
}

// A download that an earlier run left half done: the summary names what is left to fetch,
// and the kept bytes are not fetched again.
TEST_F(ProgramRun, AResumedRunCountsWhatIsLeft) {
  const std::string body = pattern(2 * 1048576, 3);
  serve("big.pck", body, body);
  server->on("/dat/filelist.txt", reply(200, "big.pck\n"));
  ASSERT_TRUE(write_file(join_path(dir, "dat/big.pck.tmp"), body.substr(0, 1572864)));
  ChildPtr child = start();
  ASSERT_NE(child, nullptr);
  int code = -1;
  ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
  EXPECT_EQ(code, 0) << log();
  EXPECT_NE(log().find("1 file(s) to download, 0.5 MB..."), std::string::npos) << log();
  EXPECT_EQ(read_file(join_path(dir, "dat/big.pck")), body);
}

// A player behind a proxy: the updater goes through the proxy the system names (Linux:
// HTTPS_PROXY; Windows: the user's proxy setting), tunnelling HTTPS with CONNECT, and a
// proxy that is down fails the run instead of being gone round.
TEST_F(ProgramRun, TheSystemsProxyIsFollowed) {
  std::unique_ptr<testsrv::ProxyServer> proxy = testsrv::start_proxy();
  ASSERT_NE(proxy, nullptr);
  serve("a.pck", "new pack", "new pack");
  server->on("/dat/filelist.txt", reply(200, "a.pck\n"));
  // The setting outlives the test (in the Wine prefix's registry): it goes however the test ends.
  struct NoProxyAfter {
    ~NoProxyAfter() { use_system_proxy(std::string()); }
  } no_proxy_after;
  use_system_proxy("127.0.0.1:" + std::to_string(proxy->port));
  ChildPtr child = start();
  ASSERT_NE(child, nullptr);
  int code = -1;
  ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
  EXPECT_EQ(code, 0) << log();
  EXPECT_EQ(read_file(join_path(dir, "dat/a.pck")), "new pack");
  EXPECT_NE(proxy->requests().find("CONNECT " + server->host + " HTTP/1.1"), std::string::npos) << proxy->requests();

  use_system_proxy("127.0.0.1:" + std::to_string(testsrv::unused_port()));
  plat::remove_file(join_path(dir, "dat/a.pck"));
  child = start();
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
  EXPECT_EQ(code, 1) << log();
  EXPECT_FALSE(plat::file_exists(join_path(dir, "dat/a.pck")));
}

// A file that a release drops goes from the player's disk once a run has left the game
// current, if it is still the file the updater checked; a file the updater never checked
// (a save) or one changed since (a mod) stays, and so does everything in a development
// folder. A run that does not end well removes nothing and forgets nothing.
TEST_F(ProgramRun, FilesAReleaseDropsAreRemoved) {
  const std::string removed = "  obsolete.txt: no longer part of the game - removed";
  auto run = [&](const std::string& list) {
    server->on("/dat/filelist.txt", reply(200, list));
    ChildPtr child = start();
    EXPECT_NE(child, nullptr);
    int code = -1;
    if (child) {
      EXPECT_TRUE(wait_child(*child, 90000, code)) << log();
    }
    return code;
  };
  const std::string dat = join_path(dir, "dat");
  serve("a.pck", "pack a", "pack a");
  serve("obsolete.txt", "an old asset", "an old asset");
  serve("modded.txt", "as released", "as released");
  ASSERT_EQ(run("a.pck\nobsolete.txt\nmodded.txt\n"), 0) << log();
  ASSERT_EQ(read_file(join_path(dat, "obsolete.txt")), "an old asset");
  ASSERT_TRUE(write_file(join_path(dat, "save.dat"), "the player's save"));
  ASSERT_TRUE(write_file(join_path(dat, "modded.txt"), "the player's own version"));

  // A failed run in between keeps them all, and the next good run still knows them.
  serve("broken.pck", "the published pack", "other bytes");
  EXPECT_EQ(run("a.pck\nbroken.pck\n"), 1) << log();
  EXPECT_EQ(log().find(removed), std::string::npos) << log();
  EXPECT_TRUE(plat::file_exists(join_path(dat, "obsolete.txt")));

  EXPECT_EQ(run("a.pck\n"), 0) << log();
  EXPECT_NE(log().find(removed + "\n"), std::string::npos) << log();
  EXPECT_FALSE(plat::file_exists(join_path(dat, "obsolete.txt")));
  EXPECT_EQ(read_file(join_path(dat, "modded.txt")), "the player's own version");
  EXPECT_EQ(read_file(join_path(dat, "save.dat")), "the player's save");
  EXPECT_EQ(log().find("modded.txt: no longer"), std::string::npos) << log();
  EXPECT_EQ(log().find("save.dat"), std::string::npos) << log();

  // A development folder is never cleaned.
  ASSERT_TRUE(write_file(join_path(dir, DEV_MARKER_NAME), ""));
  EXPECT_EQ(run("a.pck\nobsolete.txt\n"), 0) << log();
  EXPECT_EQ(run("a.pck\n"), 0) << log();
  EXPECT_EQ(read_file(join_path(dat, "obsolete.txt")), "an old asset");
  EXPECT_EQ(log().find("no longer part of the game"), std::string::npos) << log();
}

// Hosts written as IPv6 and IPv4 addresses, with and without a port, reach the server:
// nginx listens on both loopbacks, and its certificate names both addresses.
TEST_F(ProgramRun, AddressesAsUpdateHosts) {
  TempDir site;
  ASSERT_TRUE(plat::make_dir(join_path(site.path, "dat")));
  ASSERT_TRUE(plat::make_dir(join_path(site.path, "client")));
  ASSERT_TRUE(write_file(join_path(site.path, "dat/filelist.txt"), "a.pck\n"));
  ASSERT_TRUE(write_file(join_path(site.path, "dat/a.pck"), "new pack"));
  ASSERT_TRUE(write_file(join_path(site.path, "dat/a.pck.md5"), md5_hex("new pack") + "  a.pck\n"));
  ASSERT_TRUE(write_file(join_path(site.path, std::string("client/") + GAME_EXE_NAME + ".md5"), md5_hex(EXE) + "\n"));
  std::unique_ptr<testsrv::NginxServer> nginx = testsrv::start_nginx(site.path);
  ASSERT_NE(nginx, nullptr);
  const std::string port = std::to_string(nginx->port);
  for (const std::string& host : {"[::1]:" + port, "127.0.0.1:" + port}) {
    SCOPED_TRACE(host);
    set_child_environment("FNH_UPDATE_HOSTS", host);
    plat::remove_file(join_path(dir, "dat/a.pck"));
    ChildPtr child = start();
    ASSERT_NE(child, nullptr);
    int code = -1;
    ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
    if (testsrv::running_under_wine()) {
      // Wine's WinHTTP matches a certificate against DNS names only, never against an
      // address: the handshake failing shows the address was reached.
      const std::string failed = host + ": could not reach server (" +
                                 coded("secure connection failed", testsrv::WINE_SECURE_CHANNEL_ERROR) + ")";
      EXPECT_NE(log().find(failed), std::string::npos) << log();
      continue;
    }
    EXPECT_EQ(code, 0) << log();
    EXPECT_NE(log().find("Update server: " + host), std::string::npos) << log();
    EXPECT_EQ(read_file(join_path(dir, "dat/a.pck")), "new pack");
  }
}

// The updater that replaces itself closes its log before the new one starts, and the new
// one goes on in the same log and the same output. With --console and --exit-when-done the
// first one ends only with the new one, and with its exit code: a caller never sees 0 for a
// run that is still going, or that then failed.
TEST_F(ProgramRun, SelfUpdateEndsWithTheSuccessorsRunAndCode) {
  std::string newer = read_file(updater);
  const size_t marker = newer.find(VERSION_MARKER);
  ASSERT_NE(marker, std::string::npos);
  newer.replace(marker, std::string(VERSION_MARKER).size(), std::string(VERSION_MARKER_KEY) + "9.9.9;");
  const std::string url = std::string("/client/") + UPDATER_EXE_NAME;
  server->on(url, testsrv::file_reply(newer));
  server->on(url + ".md5", reply(200, md5_hex(newer) + "  " + UPDATER_EXE_NAME + "\n"));
  const std::string original = read_file(updater);
  const std::string output = join_path(base.path, "output.txt");
  struct Case {
    const char* what;
    bool fails;
    int code;
    const char* summary;
  };
  const Case cases[] = {
      {"the successor's run succeeds", false, 0, "All done!"},
      {"the successor's run fails", true, 1, "Some files were not updated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file(updater, original));
    ASSERT_TRUE(plat::make_executable_like(updater, FNH_UPDATER_BINARY));
    plat::remove_file(join_path(dir, "dat/a.pck"));
    serve("a.pck", "new pack", c.fails ? "other bytes" : "new pack");
    server->on("/dat/filelist.txt", reply(200, "a.pck\n"));

    ChildPtr child = start_child(updater, {"--gamedir", dir, "--console", "--exit-when-done"}, output);
    ASSERT_NE(child, nullptr);
    int code = -1;
    ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
    EXPECT_EQ(code, c.code) << log();
    // Nothing was left to wait for.
    const std::string text = log();
    const size_t restart = text.find("New updater 9.9.9 - restarting it...");
    const size_t updated = text.find("Updater was updated.");
    const size_t checked = text.find("a.pck: update available");
    ASSERT_NE(restart, std::string::npos) << text;
    EXPECT_NE(updated, std::string::npos) << text;
    EXPECT_LT(restart, updated) << text;
    EXPECT_LT(updated, checked) << text;
    EXPECT_LT(checked, text.find(c.summary)) << text;
    EXPECT_NE(lines_of(text).back().find("Exit code " + std::to_string(c.code) + " - finished"), std::string::npos) << text;
    if (!c.fails) {
      EXPECT_EQ(read_file(join_path(dir, "dat/a.pck")), "new pack");
    }
    // The same order on the caller's standard output.
    const std::string said = read_file(output);
    const size_t said_restart = said.find("New updater 9.9.9 - restarting it...");
    ASSERT_NE(said_restart, std::string::npos) << said;
    EXPECT_LT(said_restart, said.find("Updater was updated.")) << said;
    EXPECT_LT(said.find("Updater was updated."), said.find(c.summary)) << said;
    // The old copy goes once the first process has ended.
    poll([&] { return !plat::file_exists(updater + ".old"); }, 15000);
  }
}

// --progress json, as a launcher reads it: every line of standard output one JSON object,
// from the start object to the end object with the exit code; the feed's lines with their
// kind, the download's numbers; problems on standard error as well.
TEST_F(ProgramRun, JsonStreamForALauncher) {
  const std::string body = pattern(400000, 3);
  server->on("/dat/slow.pck", testsrv::trickle(body, 16384, 100));
  server->on("/dat/slow.pck.md5", reply(200, md5_hex(body) + "\n"));
  // A file whose checksum is missing: a problem, said at once.
  server->on("/dat/b.pck.md5", reply(404));
  server->on("/dat/filelist.txt", reply(200, "slow.pck\nb.pck\n"));
  const std::string out = join_path(base.path, "out.jsonl"), err = join_path(base.path, "err.txt");
  ChildPtr child = start_child(updater, {"--gamedir", dir, "--progress", "json", "--exit-when-done"}, out, err);
  ASSERT_NE(child, nullptr);
  int code = -1;
  ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
  EXPECT_EQ(code, 1) << log();

  std::vector<nlohmann::json> events;
  for (const std::string& line : lines_of(read_file(out))) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << "not JSON: " << line;
    events.push_back(event);
  }
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "start");
  EXPECT_EQ(events.front()["version"], UPDATER_VERSION);
  EXPECT_EQ(events.front()["game_dir"], dir);
  const nlohmann::json& end = events.back();
  EXPECT_EQ(end["event"], "end");
  EXPECT_EQ(end["exit_code"], 1);
  EXPECT_EQ(end["result"], "problems");
  EXPECT_TRUE(end.contains("notes") && end["notes"].is_null());
  bool downloading = false, downloaded = false, summary = false;
  for (const nlohmann::json& e : events) {
    if (e["event"] == "progress" && e["phase"] == "downloading") {
      downloading = true;
      EXPECT_EQ(e["files_total"], 1);
      EXPECT_EQ(e["bytes_total"], body.size());
      EXPECT_LE(e["bytes_done"].get<uint64_t>(), e["bytes_total"].get<uint64_t>());
    }
    if (e["event"] == "line" && e["text"] == "  slow.pck downloaded") downloaded = e["kind"] == "good";
    if (e["event"] == "line" && e["text"].get<std::string>().find("Some files were not updated") != std::string::npos)
      summary = e["kind"] == "bad";
  }
  EXPECT_TRUE(downloading) << read_file(out);
  EXPECT_TRUE(downloaded) << read_file(out);
  EXPECT_TRUE(summary) << read_file(out);
  const std::string problems = read_file(err);
  EXPECT_NE(problems.find("b.pck"), std::string::npos) << problems;
  EXPECT_NE(problems.find("Some files were not updated"), std::string::npos) << problems;
  EXPECT_EQ(problems.find('{'), std::string::npos) << problems;
}

// Not on a terminal, the console run prints its progress as a plain line at most every few
// seconds, never rewritten in place.
TEST_F(ProgramRun, PlainProgressLinesNowAndThen) {
  const std::string body = pattern(600000, 5);
  server->on("/dat/slow.pck", testsrv::trickle(body, 16384, 150));
  server->on("/dat/slow.pck.md5", reply(200, md5_hex(body) + "\n"));
  server->on("/dat/filelist.txt", reply(200, "slow.pck\n"));
  const std::string out = join_path(base.path, "out.txt");
  const uint64_t started = plat::tick_ms();
  ChildPtr child = start_child(updater, {"--gamedir", dir, "--console", "--exit-when-done"}, out);
  ASSERT_NE(child, nullptr);
  int code = -1;
  ASSERT_TRUE(wait_child(*child, 90000, code)) << log();
  const uint64_t took = plat::tick_ms() - started;
  EXPECT_EQ(code, 0) << log();
  const std::string said = read_file(out);
  // Lines end in CR LF on Windows; a carriage return of its own would rewrite a line.
  for (size_t at = said.find('\r'); at != std::string::npos; at = said.find('\r', at + 1))
    EXPECT_EQ(said.compare(at, 2, "\r\n"), 0) << said;
  uint64_t progress_lines = 0;
  for (const std::string& line : lines_of(said))
    if (line.rfind("[", 0) == 0 && line.find("%] ") == 4) ++progress_lines;
  EXPECT_GE(progress_lines, 1u) << said;
  EXPECT_LE(progress_lines, took / 5000 + 1) << said;
  EXPECT_NE(said.find("All done!"), std::string::npos) << said;
}

}  // namespace
