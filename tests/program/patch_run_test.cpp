// Patches through the real updater against a real nginx: for each way a game pack
// changes, the bytes that end on disk are exactly the new pack's, and what nginx sent
// stays under the case's ceiling. Whatever is wrong with the block list, the server's
// ranges or the old copy, the file ends exact, at the cost of at most one whole download.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <random>
#include <string>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "engine/block_list.h"
#include "engine/block_list_file.h"
#include "plat/files.h"
#include "plat/time.h"
#include "support/child_process.h"
#include "support/install_checks.h"
#include "support/program_fixture.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

namespace {

using core::GAME_EXE_NAME;
using core::join_path;
using core::SESSION_LOG_NAME;
using core::UPDATER_EXE_NAME;

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = 1048576;
// The pack of every case: larger than the patch size, small enough for a loaded CI.
constexpr size_t PACK = 20 * MIB;
// The list, the checksum texts and the headers nginx counts beside the file's bytes.
constexpr uint64_t OVERHEAD = 64 * KIB;

std::string random_bytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (size_t i = 0; i + 4 <= count; i += 4) {
    uint32_t word = random();
    bytes.replace(i, 4, reinterpret_cast<const char*>(&word), 4);
  }
  return bytes;
}

std::string replaced(std::string bytes, size_t at, const std::string& with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

enum class ListKind { Right, Missing, Forged, OtherFile, Truncated, Oversized };

struct PatchRun : ::testing::Test {
  void SetUp() override {
    testsrv::use_test_trust();
    dir = join_path(base.path, "Fernhollow");
    ASSERT_TRUE(plat::make_dir(dir));
    ASSERT_TRUE(plat::make_dir(join_path(dir, "dat")));
    ASSERT_TRUE(plat::make_dir(join_path(dir, "dat/maps")));
    ASSERT_TRUE(write_file(join_path(dir, GAME_EXE_NAME), EXE));
    updater = join_path(dir, UPDATER_EXE_NAME);
    ASSERT_TRUE(ProgramFixture::copy_updater(FNH_UPDATER_BINARY, updater));
    if (!testsrv::running_under_wine()) set_child_environment("DISPLAY", "");
    for (const char* folder : {"dat", "client", "blocks"}) ASSERT_TRUE(plat::make_dir(site.file(folder)));
    ASSERT_TRUE(write_file(site.file(std::string("client/") + GAME_EXE_NAME + ".md5"), md5_hex(EXE) + "\n"));
  }
  void TearDown() override { set_child_environment("FNH_UPDATE_HOSTS", ""); }

  // The site as fnh-publish writes it for one pack, with its block list as asked.
  void publish(const std::string& pack, ListKind kind, const std::string& other = std::string()) {
    ASSERT_TRUE(write_file(site.file("dat/filelist.txt"), "maps/forest.pck\n"));
    ASSERT_TRUE(plat::make_dir(site.file("dat/maps")));
    ASSERT_TRUE(write_file(site.file("dat/maps/forest.pck"), pack));
    const std::string md5 = md5_hex(pack);
    ASSERT_TRUE(write_file(site.file("dat/maps/forest.pck.md5"), md5 + "  forest.pck\n"));
    engine::BlockList list;
    ASSERT_TRUE(engine::describe_blocks(site.file("dat/maps/forest.pck"), engine::PATCH_BLOCK_SIZE, list, {}));
    if (kind == ListKind::OtherFile) {
      ASSERT_TRUE(write_file(scratch.file("other"), other));
      ASSERT_TRUE(engine::describe_blocks(scratch.file("other"), engine::PATCH_BLOCK_SIZE, list, {}));
    }
    if (kind == ListKind::Forged)
      for (engine::BlockEntry& entry : list.blocks) entry.strong[5] ^= 0x40;
    std::string text = engine::write_block_list(list);
    if (kind == ListKind::Truncated) text.resize(text.size() - 7);
    if (kind == ListKind::Oversized) text += std::string(engine::block_list_limit(pack.size()), 'x');
    plat::remove_file(site.file("blocks/" + md5));
    if (kind != ListKind::Missing) {
      ASSERT_TRUE(write_file(site.file("blocks/" + md5), text));
    }
  }

  void start_server(bool ignore_ranges = false, testsrv::WebServer software = testsrv::WebServer::Nginx) {
    testsrv::NginxOptions options;
    options.ignore_ranges = ignore_ranges;
    options.software = software;
    nginx = testsrv::start_nginx(site.path, options);
    ASSERT_NE(nginx, nullptr);
    set_child_environment("FNH_UPDATE_HOSTS", nginx->host);
  }

  ChildPtr start(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"--gamedir", dir, "--console", "--exit-when-done"};
    args.insert(args.end(), more.begin(), more.end());
    return start_child(updater, args);
  }

  // One run to its end; the bytes nginx sent for it.
  uint64_t run_once() {
    uint64_t requests_before = 0, before = 0, requests = 0, after = 0;
    nginx->traffic(requests_before, before);
    ChildPtr child = start();
    EXPECT_NE(child, nullptr);
    if (!child) return 0;
    int code = -1;
    EXPECT_TRUE(wait_child(*child, 120000, code)) << log();
    EXPECT_EQ(code, 0) << log();
    nginx->traffic(requests, after);
    return after - before;
  }

  std::string pack_path() const { return join_path(dir, "dat/maps/forest.pck"); }
  std::string log() const { return read_shared(join_path(dir, SESSION_LOG_NAME)); }

  const std::string EXE = "the game, version 1";
  TempDir base, site, scratch;
  std::string dir, updater;
  std::unique_ptr<testsrv::NginxServer> nginx;
};

struct ContentCase {
  const char* what;
  std::function<std::string(const std::string& old)> change;
  uint64_t ceiling;  // bytes nginx may send for the run
  bool patched;      // the feed says it was patched
};

std::vector<ContentCase> content_cases() {
  static const std::string fresh = random_bytes(4 * MIB, 2);
  return {
      {"identical but the last byte", [](const std::string& o) { return o.substr(0, o.size() - 1) + "!"; },
       64 * KIB + OVERHEAD, true},
      {"aligned replacements",
       [](const std::string& o) {
         return replaced(replaced(replaced(o, 1 * MIB, fresh.substr(0, 64 * KIB)), 7 * MIB, fresh.substr(0, 128 * KIB)),
                         15 * MIB, fresh.substr(1 * MIB, 64 * KIB));
       },
       256 * KIB + OVERHEAD, true},
      {"unaligned replacements",
       [](const std::string& o) {
         return replaced(replaced(replaced(o, 1 * MIB + 777, fresh.substr(0, 100000)), 9 * MIB + 12345,
                                  fresh.substr(200000, 3000)),
                         18 * MIB + 65535, fresh.substr(400000, 70000));
       },
       (3 + 2 + 3) * 64 * KIB + OVERHEAD, true},
      {"insertion at the start", [](const std::string& o) { return o.substr(0, 1000) + fresh.substr(0, 300 * KIB) + o.substr(1000); },
       (300 + 128) * KIB + OVERHEAD, true},
      {"removal in the middle", [](const std::string& o) { return o.substr(0, 10 * MIB + 123) + o.substr(10 * MIB + 200 * KIB + 123); },
       64 * KIB + OVERHEAD, true},
      {"resized assets",
       [](const std::string& o) {
         return o.substr(0, 3 * MIB + 5) + fresh.substr(0, 1536 * KIB) + o.substr(4 * MIB + 5, 9 * MIB) +
                fresh.substr(2 * MIB, 512 * KIB) + o.substr(15 * MIB);
       },
       (1536 + 512 + 256) * KIB + OVERHEAD, true},
      {"file grew", [](const std::string& o) { return o + fresh.substr(0, 2 * MIB + 3); }, (2048 + 64) * KIB + OVERHEAD, true},
      {"file shrank", [](const std::string& o) { return o.substr(0, 17 * MIB + 99); }, OVERHEAD, true},
      {"entirely new content", [](const std::string& o) { return random_bytes(o.size(), 3); }, PACK + OVERHEAD, false},
  };
}

// One case through the real updater: the old pack on disk, the new one published; the
// bytes on disk are the new pack's and the server sent at most the case's ceiling.
void run_case(PatchRun& run, const std::string& old, const ContentCase& c) {
  SCOPED_TRACE(c.what);
  const std::string pack = c.change(old);
  run.publish(pack, ListKind::Right);
  ASSERT_TRUE(write_file(run.pack_path(), old));
  uint64_t sent = run.run_once();
  EXPECT_TRUE(read_file(run.pack_path()) == pack) << run.log();
  EXPECT_LE(sent, c.ceiling) << run.log();
  EXPECT_EQ(run.log().find("forest.pck patched (") != std::string::npos, c.patched) << run.log();
  // With an old copy there, the amount is a ceiling until the block list is read.
  EXPECT_NE(run.log().find("1 file(s) to download, at most "), std::string::npos) << run.log();
  plat::remove_file(join_path(run.dir, SESSION_LOG_NAME));
}

// Every way a pack changes: the bytes on disk are the new pack's, and nginx sent no more
// than the changed blocks (with their neighbours within the merge gap) and the list.
TEST_F(PatchRun, EachKindOfChangeCostsItsChangedBytes) {
  const std::string old = random_bytes(PACK, 1);
  start_server();
  for (const ContentCase& c : content_cases()) run_case(*this, old, c);
}

// The core of the table against the other static servers players' studios use, which
// answer ranges in their own ways (Apache httpd merges them, lighttpd serves only the
// first ten of a multi-range request): the patch asks single ranges, so each serves it.
TEST_F(PatchRun, CoreCasesAgainstApacheAndLighttpd) {
  const std::string old = random_bytes(PACK, 12);
  for (testsrv::WebServer software : {testsrv::WebServer::Apache, testsrv::WebServer::Lighttpd}) {
    SCOPED_TRACE(software == testsrv::WebServer::Apache ? "Apache httpd" : "lighttpd");
    start_server(false, software);
    if (HasFatalFailure()) return;
    for (const ContentCase& c : content_cases()) {
      const std::string what = c.what;
      if (what == "unaligned replacements" || what == "insertion at the start" || what == "resized assets")
        run_case(*this, old, c);
    }
  }
}

// Without a usable old copy, list or ranges, the pack comes whole, once.
TEST_F(PatchRun, AnythingAmissCostsOneWholeDownload) {
  const std::string old = random_bytes(PACK, 4);
  const std::string pack = old.substr(0, 5 * MIB) + random_bytes(100 * KIB, 5) + old.substr(5 * MIB + 100 * KIB);
  struct Case {
    const char* what;
    ListKind list;
    std::string local;  // the old copy; "-" for none
    bool ignore_ranges = false;
  } cases[] = {
      {"old file missing", ListKind::Right, "-"},
      {"old file shorter than one block", ListKind::Right, old.substr(0, 1000)},
      {"list missing", ListKind::Missing, old},
      {"list forged", ListKind::Forged, old},
      {"list for another file", ListKind::OtherFile, old},
      {"list truncated", ListKind::Truncated, old},
      {"list oversized", ListKind::Oversized, old},
      {"server ignores ranges", ListKind::Right, old, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish(pack, c.list, old);
    start_server(c.ignore_ranges);
    plat::remove_file(pack_path());
    if (c.local != "-") {
      ASSERT_TRUE(write_file(pack_path(), c.local));
    }
    uint64_t sent = run_once();
    EXPECT_TRUE(read_file(pack_path()) == pack) << log();
    EXPECT_LE(sent, PACK + OVERHEAD) << log();
    EXPECT_EQ(log().find("patched ("), std::string::npos) << log();
    EXPECT_EQ(log().find("to download, at most") != std::string::npos, c.local != "-") << log();
    plat::remove_file(join_path(dir, SESSION_LOG_NAME));
  }
}

// Ranges that come back wrong, from a server of our own: a block whose bytes do not
// match the list is fetched once more; a second bad one, or an answer that names
// another range, makes the rest of the file an ordinary download. Each ends exact.
TEST_F(PatchRun, WrongAnswersToRangesEndExact) {
  const std::string old = random_bytes(PACK, 8);
  const std::string pack = replaced(old, 6 * MIB + 5, random_bytes(150 * KIB, 9));
  std::string damaged = pack;
  for (size_t at = 6 * MIB; at < 6 * MIB + 200 * KIB; at += 4096) damaged[at] ^= 0x20;
  using testsrv::FaultReply;
  FaultReply wrong_range = testsrv::reply(206, pack.substr(0, 64 * KIB), {"Content-Range: bytes 0-65535/" + std::to_string(PACK)});
  // The changed blocks are fetched as one range from 6 MiB; this answers its first block only.
  const size_t from = 6 * MIB;
  FaultReply first_block = testsrv::reply(206, pack.substr(from, 64 * KIB),
                                          {"Content-Range: bytes " + std::to_string(from) + "-" +
                                           std::to_string(from + 64 * KIB - 1) + "/" + std::to_string(PACK)});
  struct Case {
    const char* what;
    std::vector<FaultReply> pack_gets;  // the answers to the pack's GETs, in turn
    const char* line;                   // what the feed says, or "" for a patch with no fallback
    bool patched;
  } cases[] = {
      {"one damaged block", {testsrv::file_reply(damaged), testsrv::file_reply(pack)}, "", true},
      {"damaged twice",
       {testsrv::file_reply(damaged), testsrv::file_reply(damaged), testsrv::file_reply(pack)},
       "forest.pck: received blocks do not match the block list - downloading it whole", false},
      {"another range named", {wrong_range, testsrv::file_reply(pack)},
       "forest.pck: server answered a range wrongly - downloading it whole", false},
      // Less of a range than asked is asked again from where it stopped, not a failure.
      {"a range answered in part", {first_block, testsrv::file_reply(pack)}, "", true},
  };
  publish(pack, ListKind::Right);
  const std::string md5 = md5_hex(pack);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<testsrv::FaultServer> server = testsrv::start_fault_server();
    ASSERT_NE(server, nullptr);
    for (const char* path : {"/dat/filelist.txt", "/dat/maps/forest.pck.md5"})
      server->on(path, testsrv::reply(200, read_file(site.file(path + 1))));
    server->on(std::string("/client/") + GAME_EXE_NAME + ".md5", testsrv::reply(200, md5_hex(EXE) + "\n"));
    server->on("/blocks/" + md5, testsrv::file_reply(read_file(site.file("blocks/" + md5))));
    // The check asks the pack's size with a HEAD first, which takes the first answer.
    std::vector<FaultReply> answers{testsrv::file_reply(pack)};
    answers.insert(answers.end(), c.pack_gets.begin(), c.pack_gets.end());
    server->on("/dat/maps/forest.pck", answers);
    set_child_environment("FNH_UPDATE_HOSTS", server->host);
    ASSERT_TRUE(write_file(pack_path(), old));
    ChildPtr child = start();
    ASSERT_NE(child, nullptr);
    int code = -1;
    ASSERT_TRUE(wait_child(*child, 120000, code)) << log();
    EXPECT_EQ(code, 0) << log();
    EXPECT_TRUE(read_file(pack_path()) == pack) << log();
    if (*c.line) {
      EXPECT_NE(log().find(c.line), std::string::npos) << log();
    } else {
      for (const char* failed : {" - resuming at ", " - retrying", " - downloading it whole"})
        EXPECT_EQ(log().find(failed), std::string::npos) << "no failure on the way: " << log();
    }
    EXPECT_EQ(log().find("forest.pck patched (") != std::string::npos, c.patched) << log();
    int heads = 0;
    for (const testsrv::RecordedRequest& request : server->requests())
      heads += request.path == "/dat/maps/forest.pck" && request.method == "HEAD";
    EXPECT_EQ(heads, 1) << "the answers were taken in the order meant";
    plat::remove_file(join_path(dir, SESSION_LOG_NAME));
  }
}

// What the window, the console and a launcher are told during a patch: until the plan
// is known the amount is a ceiling ("at most"); from then on it is the bytes to fetch,
// never the pack's size.
TEST_F(PatchRun, ProgressPromisesTheFetchNotThePack) {
  const std::string old = random_bytes(PACK, 10);
  std::string pack = old;
  for (size_t at = MIB; at + 200 * KIB < PACK; at += 4 * MIB) pack = replaced(pack, at + 99, random_bytes(200 * KIB, 11 + at));
  publish(pack, ListKind::Right);
  start_server();
  ASSERT_TRUE(write_file(pack_path(), old));
  const std::string out = scratch.file("out.jsonl");
  // Capped so the fetch lasts a few of the stream's reports.
  ChildPtr child = start_child(updater, {"--gamedir", dir, "--progress", "json", "--exit-when-done", "--max-rate", "400k"}, out);
  ASSERT_NE(child, nullptr);
  int code = -1;
  ASSERT_TRUE(wait_child(*child, 120000, code)) << log();
  EXPECT_EQ(code, 0) << log();
  EXPECT_TRUE(read_file(pack_path()) == pack) << log();
  int planned = 0;
  for (const std::string& line : lines_of(read_file(out))) {
    nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(e.is_discarded()) << line;
    if (e["event"] != "progress" || e["phase"] != "downloading") continue;
    const std::string detail = e["detail"].get<std::string>();
    const uint64_t total = e["bytes_total"].get<uint64_t>();
    if (detail.find("at most") != std::string::npos) {
      EXPECT_EQ(total, PACK) << detail;
      continue;
    }
    planned += 1;
    // Five changed regions of 200 KiB: a few blocks each, far from the 20 MiB pack.
    EXPECT_LE(total, 5 * 256 * KIB) << detail;
  }
  EXPECT_GT(planned, 0) << read_file(out);
}

// A kill in the middle of a patch leaves a temporary file of right bytes; the next run
// goes on from it and ends exact, without fetching the pack again.
TEST_F(PatchRun, KilledMidPatchThenRerun) {
  const std::string old = random_bytes(PACK, 6);
  std::string pack = old;
  for (size_t at = MIB; at + 200 * KIB < PACK; at += 3 * MIB) pack = replaced(pack, at + 99, random_bytes(200 * KIB, 7 + at));
  publish(pack, ListKind::Right);
  start_server();
  ASSERT_TRUE(write_file(pack_path(), old));
  ChildPtr child = start({"--max-rate", "400k"});
  ASSERT_NE(child, nullptr);
  const std::string tmp = pack_path() + ".tmp";
  // By its size: under Windows the updater holds the file for itself alone.
  auto tmp_size = [&] { return plat::file_info(tmp).value_or(plat::FileFacts{}).size; };
  ASSERT_TRUE(poll([&] { return tmp_size() > 8 * MIB; }, 120000)) << log();
  ASSERT_TRUE(kill_child(*child));
  int code = -1;
  wait_child(*child, 30000, code);
  EXPECT_TRUE(read_file(pack_path()) == old) << "the old copy stays whole until the new one is complete";
  uint64_t requests = 0, first = 0;
  nginx->traffic(requests, first);
  uint64_t second = run_once();
  EXPECT_TRUE(read_file(pack_path()) == pack) << log();
  EXPECT_FALSE(plat::file_exists(tmp));
  // Seven changed regions of 200 KiB, each at most four blocks, one of them fetched
  // twice (it was under way at the kill), plus two lists.
  EXPECT_LE(first + second, 8 * 256 * KIB + 2 * OVERHEAD) << log();
  EXPECT_NE(log().find("forest.pck patched ("), std::string::npos) << log();
}

}  // namespace
