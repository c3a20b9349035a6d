// The updater killed outright (SIGKILL, TerminateProcess) at random moments of its
// downloads, and run again: whatever the moment, every file holds its old or its new
// content, a partial temporary file is the start of the new one, the MD5 cache never
// vouches for a wrong file, and the next run goes on from what was kept and ends well.
// The second case aims the kills into the commit of verified files: after their flush,
// before their renames, and between two renames.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "core/log.h"
#include "core/options.h"
#include "engine/md5_cache.h"
#include "plat/files.h"
#include "plat/md5.h"
#include "core/names.h"
#include "plat/time.h"
#include "support/child_process.h"
#include "support/install_checks.h"
#include "support/program_fixture.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

using namespace core;

namespace {

constexpr size_t MIB = 1048576;
constexpr int ROUNDS = 4;
constexpr int KILLS_PER_ROUND = 5;
constexpr uint32_t SEED = 20261219;

bool file_size(const std::string& path, uint64_t& size) {
  plat::Result<plat::FileFacts> facts = plat::file_info(path);
  if (facts) size = facts->size;
  return facts.ok();
}

// The kills aim at short moments: the conditions before them are asked often.
constexpr uint32_t POLL_STEP_MS = 10;

struct KillMatrix : ProgramFixture {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
    // Three files at about 800 KB/s each: a download phase of about two seconds.
    for (int i = 0; i < 3; ++i) {
      std::string name = "pack" + std::to_string(i) + ".pck";
      std::string body = pattern(3 * MIB / 2 + 1000 * i, 40 + i);
      testsrv::FaultReply slow = testsrv::trickle(body, 32768, 40);
      slow.honour_range = true;
      server->on("/dat/" + name, slow);
      server->on("/dat/" + name + ".md5", testsrv::reply(200, md5_hex(body) + "  " + name + "\n"));
      new_files["dat/" + name] = body;
    }
    server->on("/dat/filelist.txt", testsrv::reply(200, "pack0.pck\npack1.pck\npack2.pck\n"));
    server->on(std::string("/client/") + GAME_EXE_NAME + ".md5", testsrv::reply(200, md5_hex(EXE) + "\n"));
  }
  void TearDown() override {
    ProgramFixture::TearDown();
    set_child_environment("FNH_TEST_COMMIT_HOLD_MS", "");
  }

  // A game folder whose path holds blanks and letters beyond ASCII, with one file old,
  // one of another size and one missing.
  void fresh_game() {
    dir = join_path(base.path, "Fernhollow Spiele \xC3\xBC" + std::to_string(games++));
    ASSERT_TRUE(plat::make_dir(dir));
    ASSERT_TRUE(plat::make_dir(join_path(dir, "dat")));
    old_files.clear();
    old_files[GAME_EXE_NAME] = EXE;
    old_files["dat/pack0.pck"] = pattern(3 * MIB / 2, 90);
    old_files["dat/pack1.pck"] = "an old, short pack";
    for (const auto& [rel, bytes] : old_files) ASSERT_TRUE(write_file(join_path(dir, rel), bytes)) << rel;
  }

  ChildPtr start() {
    return start_updater(FNH_UPDATER_BINARY, dir);
  }

  std::string log() const { return read_shared(join_path(dir, SESSION_LOG_NAME)); }


  void check_files() {
    for (const auto& [rel, bytes] : new_files) {
      SCOPED_TRACE(rel);
      std::string path = join_path(dir, rel);
      bool is_old = old_files.count(rel) ? read_file(path) == old_files[rel] : !plat::file_exists(path);
      EXPECT_TRUE(is_old || read_file(path) == bytes) << "neither old nor new";
      uint64_t size = 0;
      if (file_size(path + ".tmp", size)) {
        std::string kept = read_file(path + ".tmp");
        EXPECT_TRUE(kept.size() <= bytes.size() && bytes.compare(0, kept.size(), kept) == 0)
            << "a temporary file that is not the start of the new content";
      }
    }
    EXPECT_TRUE(read_file(join_path(dir, GAME_EXE_NAME)) == EXE);
    expect_cache_vouches_truly(dir);
  }

  bool tmp_complete(const std::string& rel) {
    return read_file(join_path(dir, rel) + ".tmp") == new_files[rel];
  }
  bool is_new(const std::string& rel) { return read_file(join_path(dir, rel)) == new_files[rel]; }

  bool all_new() {
    for (const auto& [rel, bytes] : new_files)
      if (read_file(join_path(dir, rel)) != bytes) return false;
    return true;
  }

  const std::string EXE = "the game, version 1";
  int games = 0;
  TempDir base;
  std::string dir;
  std::map<std::string, std::string> old_files;
  std::map<std::string, std::string> new_files;
};

TEST_F(KillMatrix, KilledDownloadsLeaveOldOrNewAndResume) {
  std::mt19937 random(SEED);
  int kills = 0, resumed = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fresh_game();
    for (int k = 0; k < KILLS_PER_ROUND; ++k) {
      // A kill that came after the end leaves nothing to interrupt: a new folder then.
      if (all_new()) fresh_game();
      server->clear_requests();
      ChildPtr child = start();
      ASSERT_NE(child, nullptr);
      ASSERT_TRUE(poll([&] { return log().find("file(s) to download") != std::string::npos; }, 60000, POLL_STEP_MS))
          << "no download phase began:\n" << log();
      plat::sleep_ms(std::uniform_int_distribution<uint32_t>(0, 1800)(random));
      kills += kill_child(*child);
      check_files();
      for (const testsrv::RecordedRequest& r : server->requests())
        resumed += r.method == "GET" && r.has_header("Range") && r.header("Range").compare(0, 8, "bytes=0-") != 0;
    }
    ChildPtr child = start();
    ASSERT_NE(child, nullptr);
    int code = -1;
    ASSERT_TRUE(wait_child(*child, 120000, code)) << "the run after the kills did not end";
    EXPECT_EQ(code, 0);
    std::string text = log();
    EXPECT_TRUE(text.find("All done!") != std::string::npos || text.find("No updates needed.") != std::string::npos)
        << text;
    for (const auto& [rel, bytes] : new_files) {
      EXPECT_TRUE(read_file(join_path(dir, rel)) == bytes) << rel;
      EXPECT_FALSE(plat::file_exists(join_path(dir, rel) + ".tmp")) << rel;
    }
    expect_cache_vouches_truly(dir);
  }
  // Moments after a run's end are no kills; most land inside the downloads.
  std::printf("kill matrix: %d of %d kills landed in a running updater, %d ranges resumed a kept start\n", kills,
              ROUNDS * KILLS_PER_ROUND, resumed);
  EXPECT_GT(kills, ROUNDS * KILLS_PER_ROUND / 2);
  EXPECT_GT(resumed, 0);
}

// Each of the commit's steps is held open by the test hold: first the three files are
// written whole and wait for their flush and renames, then they are renamed one by one.
// A kill before the renames must leave every verified temporary file complete, so that
// the next run puts it in place without downloading it again.
TEST_F(KillMatrix, KillsInsideTheCommitLeaveOldOrNew) {
  constexpr uint32_t HOLD_MS = 400;
  for (const auto& [rel, bytes] : new_files) {
    testsrv::FaultReply fast = testsrv::reply(200, bytes);
    server->on("/" + rel, fast);
  }
  set_child_environment("FNH_TEST_COMMIT_HOLD_MS", std::to_string(HOLD_MS));
  std::mt19937 random(SEED);
  enum class Moment { BeforeRenames, DuringRenames };
  int landed = 0;
  for (Moment moment : {Moment::BeforeRenames, Moment::DuringRenames, Moment::BeforeRenames, Moment::DuringRenames}) {
    bool before = moment == Moment::BeforeRenames;
    SCOPED_TRACE(before ? "after the flush, before the renames" : "during the renames");
    fresh_game();
    ChildPtr child = start();
    ASSERT_NE(child, nullptr);
    auto reached = [&] {
      int whole = 0, renamed = 0;
      for (const auto& [rel, bytes] : new_files) {
        whole += tmp_complete(rel);
        renamed += is_new(rel);
      }
      // Before: every file verified and waiting (or, had a batch closed early, renamed).
      return before ? whole >= 1 && whole + renamed == 3 : renamed >= 1 && whole >= 1;
    };
    ASSERT_TRUE(poll(reached, 60000, POLL_STEP_MS)) << log();
    plat::sleep_ms(std::uniform_int_distribution<uint32_t>(0, HOLD_MS / 2)(random));
    landed += kill_child(*child);
    check_files();
    std::set<std::string> kept;
    for (const auto& [rel, bytes] : new_files) {
      if (tmp_complete(rel)) kept.insert(rel);
    }
    if (before) {
      EXPECT_FALSE(kept.empty()) << "the kill came after every rename";
    }

    set_child_environment("FNH_TEST_COMMIT_HOLD_MS", "");
    server->clear_requests();
    ChildPtr again = start();
    ASSERT_NE(again, nullptr);
    int code = -1;
    ASSERT_TRUE(wait_child(*again, 120000, code)) << "the run after the kill did not end";
    EXPECT_EQ(code, 0) << log();
    for (const auto& [rel, bytes] : new_files) {
      EXPECT_TRUE(is_new(rel)) << rel;
      EXPECT_FALSE(plat::file_exists(join_path(dir, rel) + ".tmp")) << rel;
    }
    // A verified file that was waiting for its rename is not fetched again.
    for (const testsrv::RecordedRequest& r : server->requests()) {
      if (r.method == "GET") {
        EXPECT_EQ(kept.count(r.path.substr(1)), 0u) << r.path;
      }
    }
    expect_cache_vouches_truly(dir);
    set_child_environment("FNH_TEST_COMMIT_HOLD_MS", std::to_string(HOLD_MS));
  }
  EXPECT_EQ(landed, 4);
}

}  // namespace
