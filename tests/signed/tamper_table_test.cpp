// The tamper table: the real updater, built with the test keys, against a real HTTPS
// server that an attacker controls. Every row expects its exact feed line, the exit code
// of a console run, and a game folder that holds exactly what it held before (only the
// session log, and where files were checked the MD5 cache, may be new).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ctime>
#include <map>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "engine/file_list.h"
#include "engine/release_check.h"
#include "engine/version_marker.h"
#include "engine/signed_release.h"
#include "plat/files.h"
#include "plat/md5.h"
#include "plat/sha256.h"
#include "plat/time.h"
#include "support/test_keys.h"
#include "support/child_process.h"
#include "support/install_checks.h"
#include "support/program_fixture.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

using namespace core;
using namespace engine;

namespace {

namespace fs = std::filesystem;

constexpr int64_t DAY = 86400;

std::string sha256_hex(const std::string& bytes) {
  plat::Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  return sha.finish_hex();
}

ReleaseFile describe(const std::string& path, const std::string& bytes) {
  return ReleaseFile{path, bytes.size(), md5_hex(bytes), sha256_hex(bytes)};
}

// What the studio publishes: a release of data files, the game and the updater.
struct Release {
  uint64_t number = 7;
  int64_t made = plat::unix_now() - DAY;
  int64_t expires = plat::unix_now() + 30 * DAY;
  std::map<std::string, std::string> data;
  std::string game;
  std::string updater;
  Signer signer = Signer::StudioA;
};

// edit changes the body before it is signed: what only a studio's own slip (or a stolen
// key) could put into a signed release.
std::string signed_text(const Release& r, const std::function<void(std::string&)>& edit = {}) {
  SignedRelease release;
  release.number = r.number;
  release.made = r.made;
  release.expires = r.expires;
  release.updater_version = find_version_marker(r.updater);
  release.updater = describe(UPDATER_EXE_NAME, r.updater);
  release.game = describe(GAME_EXE_NAME, r.game);
  for (const auto& [path, bytes] : r.data) release.files.push_back(describe(path, bytes));
  std::string body = release_body(release);
  EXPECT_FALSE(body.empty());
  if (edit) edit(body);
  const TestKey& key = test_key(r.signer);
  std::optional<plat::P256Signature> signature = plat::p256_sign(key.secret, key.key, body);
  EXPECT_TRUE(signature.has_value());
  return signature ? signed_release_text(body, *signature) : std::string();
}

std::string differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [rel, bytes] : a)
    if (!b.count(rel) || b.at(rel) != bytes) names += " " + rel;
  for (const auto& [rel, bytes] : b)
    if (!a.count(rel)) names += " +" + rel;
  return names;
}

// Every file under a folder and its bytes, the session log left out.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::path(dir))) {
    if (!entry.is_regular_file()) continue;
    std::string rel = entry.path().lexically_relative(fs::path(dir)).generic_string();
    if (rel != SESSION_LOG_NAME && rel != PREVIOUS_SESSION_LOG_NAME) files[rel] = read_file(entry.path().string());
  }
  return files;
}

struct TamperTable : ProgramFixture {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
    // The updater runs from a copy, so that a self-update can never touch the build.
    updater_bytes = read_file(FNH_SIGNED_UPDATER);
    ASSERT_FALSE(updater_bytes.empty()) << FNH_SIGNED_UPDATER;
    ASSERT_TRUE(plat::make_dir(join_path(base.path, "bin")));
    updater = join_path(join_path(base.path, "bin"), UPDATER_EXE_NAME);
    ASSERT_TRUE(write_file(updater, updater_bytes));
    fs::permissions(fs::path(updater), fs::perms::owner_all);

    release.data = {{"maps/a.pck", pattern(300000, 2)}, {"b.pck", "pack b, release 7"}};
    release.game = "the game, release 7";
    release.updater = updater_bytes;
    game = join_path(base.path, "game");
    ASSERT_TRUE(plat::make_dir(game));
    ASSERT_TRUE(plat::make_dir(join_path(game, "dat")));
    ASSERT_TRUE(plat::make_dir(join_path(game, "dat/maps")));
    // One file outdated, the rest current.
    ASSERT_TRUE(write_file(join_path(game, "dat/maps/a.pck"), pattern(200000, 1)));
    ASSERT_TRUE(write_file(join_path(game, "dat/b.pck"), release.data["b.pck"]));
    ASSERT_TRUE(write_file(join_path(game, GAME_EXE_NAME), release.game));
  }
  // The server as the studio published the release, with today's checksum texts too.
  // site: "" for the live site, "/channels/NAME" for a channel's.
  void serve(const Release& r, const std::string& release_text, const std::string& site = "") {
    server->on(site + SIGNED_RELEASE_PATH, testsrv::reply(200, release_text));
    std::string list, manifest;
    for (const auto& [path, bytes] : r.data) {
      server->on(site + "/dat/" + path, testsrv::reply(200, bytes));
      server->on(site + "/dat/" + path + ".md5", testsrv::reply(200, md5_hex(bytes) + "  x\n"));
      list += path + "\n";
      manifest += md5_hex(bytes) + "  " + path + "\n";
    }
    server->on(site + "/dat/filelist.txt", testsrv::reply(200, list));
    server->on(site + "/dat/filelist.md5", testsrv::reply(200, manifest));
    server->on(site + "/client/" + GAME_EXE_NAME, testsrv::reply(200, r.game));
    server->on(site + "/client/" + UPDATER_EXE_NAME, testsrv::reply(200, r.updater));
  }

  // more: switches after the usual ones (a channel).
  int run_updater(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--gamedir", game, "--console", "--exit-when-done"};
    args.insert(args.end(), more.begin(), more.end());
    ChildPtr child = more.empty() ? start_updater(updater, game) : start_child(updater, args);
    EXPECT_NE(child, nullptr);
    int code = -1;
    if (child) {
      EXPECT_TRUE(wait_child(*child, 120000, code)) << "the updater did not end";
    }
    return code;
  }

  std::string log() const { return read_file(join_path(game, SESSION_LOG_NAME)); }
  bool logged(const std::string& line) const { return log().find("  " + line + "\n") != std::string::npos; }

  TempDir base;
  std::string game, updater, updater_bytes;
  Release release;
};

// What the attacker does to the studio's release before a player's run.
struct Row {
  const char* name;
  std::function<void(TamperTable&)> tamper;
  const char* line;
  int exit_code;
  bool check_ran;  // the files were checked, so the MD5 cache may be new
};

// The lowest bit of one byte: in a release text a digit stays a digit, so the text
// still reads and only the signature can tell.
std::string flip_byte(std::string text, size_t at) {
  text[at] = static_cast<char>(text[at] ^ 0x01);
  return text;
}

const Row ROWS[] = {
    {"DataFileWithItsChecksumsChanged",
     [](TamperTable& t) {
       Release evil = t.release;
       std::string honest = signed_text(t.release);
       evil.data["maps/a.pck"] = pattern(300000, 66);
       t.serve(evil, honest);
     },
     "  maps/a.pck: does not match the signed release", 1, true},
    {"OneByteOfTheReleaseChanged",
     [](TamperTable& t) {
       std::string text = signed_text(t.release);
       t.serve(t.release, flip_byte(text, text.find("release 7") + 8));
     },
     "The server's release is not signed by the studio (bad signature or another key) - nothing was changed.", 1,
     false},
    {"SignedByAThirdKey",
     [](TamperTable& t) {
       t.release.signer = Signer::Stranger;
       t.serve(t.release, signed_text(t.release));
     },
     "The server's release is not signed by the studio (bad signature or another key) - nothing was changed.", 1,
     false},
    {"Expired",
     [](TamperTable& t) {
       t.release.made = 1767225600 - 30 * DAY;  // expires 2026-01-01 00:00 UTC
       t.release.expires = 1767225600;
       t.serve(t.release, signed_text(t.release));
     },
     "The server's release 7 expired on 2026-01-01 00:00 UTC - nothing was changed.", 1, false},
    {"Garbage",
     [](TamperTable& t) { t.serve(t.release, pattern(5000, 9)); },
     "The server's release is not signed by the studio (unreadable: no signature line) - nothing was changed.", 1,
     false},
    {"Empty",
     [](TamperTable& t) { t.serve(t.release, std::string()); },
     "The server's release is not signed by the studio (unreadable: no signature line) - nothing was changed.", 1,
     false},
    {"CutShort",
     [](TamperTable& t) {
       std::string text = signed_text(t.release);
       t.serve(t.release, text.substr(0, text.size() - 40));
     },
     "The server's release is not signed by the studio (unreadable: no signature line) - nothing was changed.", 1,
     false},
    {"Oversized",
     [](TamperTable& t) {
       t.serve(t.release, signed_text(t.release));
       t.server->on(SIGNED_RELEASE_PATH, testsrv::reply(200, std::string(SIGNED_RELEASE_LIMIT + 1, 'x')));
     },
     "The server's release is not signed by the studio (larger than 64 MiB) - nothing was changed.", 1, false},
    {"Missing",
     [](TamperTable& t) {
       t.serve(t.release, std::string());
       t.server->on(SIGNED_RELEASE_PATH, testsrv::reply(404));
     },
     "The update server has no signed release (/dat/release.signed) - nothing was changed.", 1, false},
    {"TamperedUpdaterOffered",
     [](TamperTable& t) {
       // The studio's release names a newer updater; the server hands out another one.
       std::string newer = t.updater_bytes;
       size_t marker = newer.find("FNH_UPDATER_VERSION=");
       newer.replace(marker + 20, 6, "9.0.0;");
       t.release.updater = newer;
       Release evil = t.release;
       evil.updater = flip_byte(newer, newer.size() / 2);
       t.release.data["maps/a.pck"] = pattern(200000, 1);  // nothing else to do
       evil.data = t.release.data;
       t.serve(evil, signed_text(t.release));
     },
     "  updater: does not match the signed release", 0, true},
    {"ADotFolderBesideTheSameFile",
     [](TamperTable& t) {
       // maps/./a.pck and maps/a.pck are one file: the release cannot give it two sets of bytes.
       t.release.data["maps/-/a.pck"] = "another a.pck";
       t.serve(t.release, signed_text(t.release, [](std::string& body) {
                 body.replace(body.find("maps/-/a.pck"), 12, "maps/./a.pck");
               }));
     },
     "The server's release is not signed by the studio (unreadable: line 8) - nothing was changed.", 1, false},
    {"PrimaryDownMirrorTampered",
     [](TamperTable& t) {
       set_child_environment("FNH_UPDATE_HOSTS", testsrv::host_with_port(testsrv::unused_port()) + "," + t.server->host);
       std::string text = signed_text(t.release);
       t.serve(t.release, flip_byte(text, text.find("game ") + 5));
     },
     "The server's release is not signed by the studio (bad signature or another key) - nothing was changed.", 1,
     false},
};

struct TamperRow : TamperTable, ::testing::WithParamInterface<Row> {};

TEST_P(TamperRow, IsRefusedAndTheFolderStaysAsItWas) {
  const Row& row = GetParam();
  row.tamper(*this);
  std::map<std::string, std::string> before = snapshot(game);
  EXPECT_EQ(run_updater(), row.exit_code);
  EXPECT_TRUE(logged(row.line)) << "expected the line: " << row.line << "\n" << log();
  std::map<std::string, std::string> after = snapshot(game);
  if (row.check_ran) {
    after.erase("dat/.fnh_md5cache");
    after.erase(std::string("dat/") + engine::LISTED_RECORD_NAME);
  }
  after.erase(std::string("dat/") + INSTALLED_RELEASE_NAME);
  EXPECT_TRUE(after == before) << "the game folder changed:" << differences(before, after);
  if (row.exit_code != 0) {
    EXPECT_FALSE(plat::file_exists(join_path(game, std::string("dat/") + INSTALLED_RELEASE_NAME)));
  }
  EXPECT_TRUE(read_file(updater) == updater_bytes) << "the updater was replaced";
  EXPECT_FALSE(plat::file_exists(updater + ".new"));
}

INSTANTIATE_TEST_SUITE_P(Tamper, TamperRow, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// The release a player installed from stays the floor: a replayed older one is refused.
TEST_F(TamperTable, AnOlderReleaseAfterANewerOneIsRefused) {
  release.number = 9;
  serve(release, signed_text(release));
  ASSERT_EQ(run_updater(), 0) << log();
  EXPECT_EQ(read_file(join_path(game, std::string("dat/") + INSTALLED_RELEASE_NAME)), "9\n");

  Release old = release;
  old.number = 8;
  old.data["maps/a.pck"] = pattern(200000, 1);
  serve(old, signed_text(old));
  std::map<std::string, std::string> before = snapshot(game);
  EXPECT_EQ(run_updater(), 1);
  EXPECT_TRUE(logged("The server's release 8 is older than the installed release 9 - nothing was changed.")) << log();
  EXPECT_TRUE(snapshot(game) == before) << differences(before, snapshot(game));

  // The same release again is fine.
  serve(release, signed_text(release));
  EXPECT_EQ(run_updater(), 0) << log();
  EXPECT_TRUE(logged("No updates needed.")) << log();
}

// A .tmp kept from an earlier release is continued, found not to match, dropped and the
// file fetched once whole: installed when the server's file is the signed one, failed as
// not the signed one only after that whole fetch.
TEST_F(TamperTable, AKeptTemporaryFileThatDoesNotMatchIsFetchedWholeOnce) {
  const std::string tmp = join_path(game, "dat/maps/a.pck.tmp");
  auto gets = [&] {
    std::vector<std::string> ranges;
    for (const testsrv::RecordedRequest& r : server->requests())
      if (r.method == "GET" && r.path == "/dat/maps/a.pck") ranges.push_back(r.header("Range"));
    return ranges;
  };
  struct Case {
    const char* what;
    bool served_honestly;
  };
  // The failed case first: it leaves the old file in place for the next.
  for (const Case& c : {Case{"another file served", false}, Case{"the signed file served", true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file(tmp, pattern(100000, 5)));
    Release served = release;
    if (!c.served_honestly) served.data["maps/a.pck"] = pattern(300000, 66);
    serve(served, signed_text(release));
    server->on("/dat/maps/a.pck", testsrv::file_reply(served.data["maps/a.pck"]));
    server->clear_requests();
    EXPECT_EQ(run_updater(), c.served_honestly ? 0 : 1) << log();
    EXPECT_TRUE(logged("maps/a.pck: the part kept from an earlier download does not match - downloading it whole"))
        << log();
    std::vector<std::string> ranges = gets();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].rfind("bytes=100000-", 0), 0u) << ranges[0];
    EXPECT_EQ(ranges[1].rfind("bytes=0-", 0), 0u) << ranges[1];
    EXPECT_EQ(logged("maps/a.pck: does not match the signed release"), !c.served_honestly) << log();
    const std::string installed = read_file(join_path(game, "dat/maps/a.pck"));
    EXPECT_TRUE(installed == (c.served_honestly ? release.data["maps/a.pck"] : pattern(200000, 1)));
    EXPECT_FALSE(plat::file_exists(tmp));
  }
}

// A beta channel beside the live site, each with its own signed releases numbered apart:
// every run installs its channel's files whole, each channel keeps its own release record
// and cache, so going back to the live release 9 after the beta's 50 is no rollback.
TEST_F(TamperTable, ChannelsKeepTheirOwnRecordsWhenPlayersSwitch) {
  release.number = 9;
  Release beta = release;
  beta.number = 50;
  beta.data["maps/a.pck"] = pattern(300000, 7);
  beta.data["b.pck"] = "pack b, beta 50";
  serve(release, signed_text(release));
  serve(beta, signed_text(beta), "/channels/beta");
  const std::string record = join_path(game, std::string("dat/") + INSTALLED_RELEASE_NAME);
  auto installed = [&](const Release& r) {
    for (const auto& [path, bytes] : r.data)
      if (read_file(join_path(game, "dat/" + path)) != bytes) return false;
    return true;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    server->clear_requests();
    EXPECT_EQ(run_updater({"--channel", "beta"}), 0) << log();
    EXPECT_NE(log().find("Update server: " + server->host + "/channels/beta\n"), std::string::npos) << log();
    EXPECT_TRUE(installed(beta));
    EXPECT_EQ(read_file(record + "-beta"), "50\n");
    for (const testsrv::RecordedRequest& r : server->requests())
      EXPECT_EQ(r.path.rfind("/channels/beta/", 0), 0u) << r.path;
    EXPECT_TRUE(plat::file_exists(join_path(game, "dat/.fnh_md5cache-beta")));

    EXPECT_EQ(run_updater(), 0) << log();
    EXPECT_TRUE(installed(release)) << log();
    EXPECT_EQ(read_file(record), "9\n");
    EXPECT_EQ(read_file(record + "-beta"), "50\n");
  }
  // The site's folder is "beta": a name written otherwise is named with its path.
  EXPECT_EQ(run_updater({"--channel", "BETA"}), 1) << log();
  EXPECT_NE(log().find("The update server has no signed release (/channels/BETA/dat/release.signed)"), std::string::npos)
      << log();
}

// A release that ran out an hour ago is more likely the player's clock running ahead than
// a replayed old release: the line says what the clock reads.
TEST_F(TamperTable, AJustExpiredReleaseNamesTheClock) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  release.made = now - 30 * DAY;
  release.expires = now - 3600;
  serve(release, signed_text(release));
  EXPECT_EQ(run_updater(), 1);
  const std::string expired = utc_text(release.expires);
  const std::string start = "  The server's release 7 expired on " + expired.substr(0, 10) + " " +
                            expired.substr(11, 5) + " UTC (check the PC's clock: it reads ";
  const std::string text = log();
  const size_t at = text.find(start);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find(" UTC) - nothing was changed.\n", at), std::string::npos) << text;
}

// A release signed by the second built-in key is installed: the key that retires the first.
TEST_F(TamperTable, ASecondKeyReleaseIsInstalled) {
  release.signer = Signer::StudioB;
  serve(release, signed_text(release));
  EXPECT_EQ(run_updater(), 0) << log();
  EXPECT_TRUE(logged("  maps/a.pck downloaded")) << log();
  EXPECT_TRUE(read_file(join_path(game, "dat/maps/a.pck")) == release.data["maps/a.pck"]);
  EXPECT_EQ(read_file(join_path(game, std::string("dat/") + INSTALLED_RELEASE_NAME)), "7\n");
  // The release replaced the list and every checksum text.
  for (const testsrv::RecordedRequest& r : server->requests())
    EXPECT_TRUE(r.path.find(".md5") == std::string::npos && r.path != "/dat/filelist.txt") << r.path;
}

// A leftover of an earlier run that a power cut left with blocks it never wrote (zeros
// where the data had not reached the disk) is no tampering: the new updater comes whole
// once, and only then is it judged against the release.
TEST_F(TamperTable, AnUpdaterLeftoverWithLostBlocksIsDownloadedWhole) {
  std::string newer = updater_bytes;
  newer.replace(newer.find("FNH_UPDATER_VERSION=") + 20, 6, "9.0.0;");
  release.updater = newer;
  release.data["maps/a.pck"] = pattern(200000, 1);  // nothing else to do
  serve(release, signed_text(release));
  std::string leftover = newer.substr(0, newer.size() / 2);
  leftover.replace(8192, 4096, std::string(4096, '\0'));
  ASSERT_TRUE(write_file(updater + ".new.tmp", leftover));
  // A server that continues a download where the leftover ends.
  server->on(std::string("/client/") + UPDATER_EXE_NAME, testsrv::file_reply(newer));
  EXPECT_EQ(run_updater(), 0) << log();
  EXPECT_FALSE(logged("updater: does not match the signed release")) << log();
  EXPECT_TRUE(read_file(updater) == newer) << log();
  // The restarted updater finishes the run before the folder goes.
  for (int i = 0; i < 600 && log().find("No updates needed.") == std::string::npos; ++i) plat::sleep_ms(100);
  EXPECT_NE(log().find("Updater was updated."), std::string::npos) << log();
}

}  // namespace
