// Whole update runs against the real test servers, one scenario per row.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/strings.h"
#include "engine/download.h"
#include "engine/group_commit.h"
#include "engine/md5_cache.h"
#include "engine/md5_text.h"
#include "engine/pause_testing.h"
#include "engine/release_notes.h"
#include "engine/replace_file.h"
#include "engine/self_update.h"
#include "engine/session_log.h"
#include "engine/worker.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "plat/http_testing.h"
#include "plat/process.h"
#include "plat/time.h"
#include "run_fixture.h"
#include "support/platform_support.h"
#include "support/temp_dir.h"
#include "support/write_limit.h"

using namespace core;
using namespace engine;

namespace {

// Kept as a std::string so that it can be joined to literals. It serves both as the start of feed
// lines (EXE + ": up to date") and as the path relative to the game folder.
const std::string EXE = GAME_EXE_NAME;

// Formats a byte count as the feed and status do: units of 1048576 bytes with one decimal. 505007
// bytes give "0.5" and 5 * MIB gives "5.0", so sizes that differ by less than the rounding look
// the same in an expected line.
std::string mb(uint64_t bytes) { return string_printf("%.1f", static_cast<double>(bytes) / MIB); }

// Tests the condition before the clock, so it is tried at least once and an already true one
// returns without sleeping. False means the time ran out; the 20 ms sleep keeps the loop from
// spinning while the worker, a server or another process gets on with its work.
bool poll(const std::function<bool()>& done, int timeout_ms) {
  uint64_t end = plat::tick_ms() + static_cast<uint64_t>(timeout_ms);
  while (!done()) {
    if (plat::tick_ms() > end) return false;
    plat::sleep_ms(20);
  }
  return true;
}

void everything_current(RunFixture& f) {
  f.current_exe();
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  f.serve_data("maps/b.pck", pattern(100000, 1));
  f.local_data("maps/b.pck", pattern(100000, 1));
  f.serve_list({"a.pck", "maps/b.pck"});
  f.run();
  f.expect_in_order({{"Game directory: " + f.context.game_dir, FeedColor::Muted},
                     {"Update server: " + f.host, FeedColor::Muted},
                     {EXE + ": up to date", FeedColor::Good},
                     {"All data files up to date", FeedColor::Good},
                     {"No updates needed.", FeedColor::Good}});
  SharedState s = f.state();
  EXPECT_EQ(s.status, "Game is up to date!");
  EXPECT_EQ(s.progress, 100);
  EXPECT_EQ(s.detail, "");
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(s.launch_ready);
  EXPECT_EQ(f.run_done(), 1);
  EXPECT_NE(read_file(join_path(f.context.data_dir, ".fnh_md5cache")).find("dat/maps/b.pck\t100000\t"), std::string::npos);

  // A second run, from the warm cache: the same result below one blank separator line.
  size_t first = f.feed().size();
  f.run();
  std::vector<FeedLine> feed = f.feed();
  ASSERT_GT(feed.size(), first + 1);
  EXPECT_EQ(feed[first].text, "");
  EXPECT_EQ(feed[first].color, FeedColor::Muted);
  EXPECT_EQ(feed[first + 1].text, "Game directory: " + f.context.game_dir);
  EXPECT_EQ(f.count_lines("No updates needed."), 2);
  EXPECT_EQ(f.state().status, "Game is up to date!");
}

void empty_file_list(RunFixture& f) {
  f.current_exe();
  f.serve_list({});
  f.run();
  f.expect_in_order({{EXE + ": up to date", FeedColor::Good}, {"All data files up to date", FeedColor::Good}, {"No updates needed.", FeedColor::Good}});
  EXPECT_EQ(f.state().status, "Game is up to date!");
  EXPECT_EQ(f.run_done(), 1);
}

// The session log of a scenario, read once the run is over.
std::string logged_run(RunFixture& f) {
  // The log is written into the game folder, so it has to be declared as a file that may be there
  // beyond the expected ones.
  f.allow_extra(SESSION_LOG_NAME);
  // Opening comes before the run because it decides where refused lines are named: with a log the
  // feed gets only their count, without one the feed gets each name.
  open_session_log(f.context);
  f.run();
  close_session_log();
  return read_file(session_log_path(f.context.game_dir));
}

// A list of only refused lines is no up-to-date game to a studio: the log names each
// line and why, the feed counts them.
void refused_lines_are_named(RunFixture& f) {
  f.current_exe();
  f.serve_list({"ads.txt:stream", "sub/..hidden"});
  const std::string log = logged_run(f);
  f.expect_in_order({{"2 lines of the file list skipped - FNH_Updater.log names them", FeedColor::Muted},
                     {"No updates needed.", FeedColor::Good}});
  EXPECT_NE(log.find("  Skipped list line \"ads.txt:stream\": contains ':'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Skipped list line \"sub/..hidden\": contains \"..\"\n"), std::string::npos) << log;
  for (const FeedLine& line : f.feed()) EXPECT_EQ(line.text.find("Skipped list line"), std::string::npos);

  // A session without a log names them in the feed.
  f.run();
  f.expect_in_order({{"  Skipped list line \"ads.txt:stream\": contains ':'", FeedColor::Muted},
                     {"  Skipped list line \"sub/..hidden\": contains \"..\"", FeedColor::Muted},
                     {"No updates needed.", FeedColor::Good}});
}

// A short (8.3) name beside the long name it is the alias of would write the same file
// on Windows, each run "repairing" it back and forth: the short one is skipped and named.
void short_name_beside_its_long_name(RunFixture& f) {
  f.current_exe();
  f.serve_data("Program Files Long Name.txt", "the long one");
  f.serve("/dat/PROGRA~1.TXT", "the short one");
  f.serve_list({"Program Files Long Name.txt", "PROGRA~1.TXT"});
  const std::string log = logged_run(f);
  f.expect_in_order({{"1 line of the file list skipped - FNH_Updater.log names it", FeedColor::Muted},
                     {"Program Files Long Name.txt: update available", FeedColor::Notice},
                     {"All done!", FeedColor::Good}});
  EXPECT_NE(log.find("Skipped list line \"PROGRA~1.TXT\": has a name in the form of a Windows short (8.3) name"),
            std::string::npos)
      << log;
  EXPECT_EQ(f.run_done(), 1);
}

// A run keeps the cache to what the release can use: files no longer listed leave it.
void cache_keeps_only_listed_files(RunFixture& f) {
  f.current_exe();
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  f.serve_list({"a.pck"});
  std::string stale;
  // The entries are well formed (path, two numbers, 32 characters of digest), so they can only be
  // dropped for being unlisted and not for being unreadable.
  for (int i = 0; i < 1000; ++i)
    stale += "dat/old/" + std::to_string(i) + ".pck\t1\t2\t" + std::string(32, 'c') + "\n";
  f.local_file("dat/.fnh_md5cache", stale);
  f.run();
  EXPECT_EQ(f.run_done(), 1);
  const std::string cache = read_file(f.local_path("dat/.fnh_md5cache"));
  EXPECT_EQ(cache.find("dat/old/"), std::string::npos);
  // The listed file must have gained an entry in the same rewrite; 5 is the length of "alpha".
  EXPECT_NE(cache.find("dat/a.pck\t5\t"), std::string::npos) << cache;
}

void dev_folder_keeps_newer_local_build(RunFixture& f) {
  f.local_file("project.godot", "");
  f.context.dev_folder = true;
  f.serve_data("a.pck", "server a");
  f.local_data("a.pck", "server a");
  f.serve_data("b.pck", "server b");
  f.local_data("b.pck", "my own build of b");
  ASSERT_TRUE(set_write_time(join_path(f.server_root.path, "dat/b.pck"), 1500000000));
  f.serve_list({"a.pck", "b.pck"});
  f.run();
  f.expect_in_order({{"Dev folder (project.godot): updating dat only", FeedColor::Notice},
                     {"b.pck: your local build is newer than the server's - kept", FeedColor::Notice},
                     {"No updates needed (1 local build kept).", FeedColor::Good}});
  EXPECT_EQ(f.count_prefix(EXE), 0);
  EXPECT_EQ(f.count_lines("All data files up to date"), 0);
  EXPECT_EQ(f.state().status, "Data files are up to date!");
  EXPECT_EQ(f.run_done(), 1);
  f.expect_old("dat/b.pck");
}

void fresh_install_of_a_nested_tree(RunFixture& f) {
  const std::string deep = "maps/deep/er/b c.pck";
  const std::string unicode = "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82/\xC3\xBCn\xC3\xAF \xC3\xA9.dat";
  f.serve_data("maps/a.pck", pattern(300000, 2));
  f.serve_data(deep, pattern(5000, 3));
  f.serve_data(unicode, "unicode");
  f.serve_data("empty.bin", "");
  f.serve_exe(pattern(200000, 4));
  // The duplicate must not be fetched twice into one temporary file.
  f.serve_list({"maps/a.pck", deep, "", unicode, "../outside.pck", "empty.bin", "maps/a.pck"});
  f.run();
  uint64_t total = 300000 + 5000 + 7 + 0 + 200000;
  f.expect_in_order({{EXE + ": update available", FeedColor::Notice},
                     {"maps/a.pck: update available", FeedColor::Notice},
                     {deep + ": update available", FeedColor::Notice},
                     {unicode + ": update available", FeedColor::Notice},
                     {"empty.bin: update available", FeedColor::Notice},
                     {"", FeedColor::Notice},
                     {"5 file(s) to download, " + mb(total) + " MB...", FeedColor::Notice}});
  EXPECT_EQ(f.count_lines("maps/a.pck: update available"), 2);
  EXPECT_EQ(f.count_lines("  maps/a.pck downloaded"), 1);
  EXPECT_EQ(f.count_lines("  " + deep + " downloaded"), 1);
  EXPECT_EQ(f.count_lines("  " + unicode + " downloaded"), 1);
  EXPECT_EQ(f.count_lines("  empty.bin downloaded"), 1);
  EXPECT_EQ(f.count_lines("  " + EXE + " updated!"), 1);
  f.expect_in_order({{"", FeedColor::Good}, {"All done!", FeedColor::Good}});
  EXPECT_EQ(f.state().status, "Update complete!");
  EXPECT_EQ(f.run_done(), 1);
  for (const char* rel : {"dat/maps/a.pck", "dat/maps/deep/er/b c.pck", "dat/empty.bin"}) f.expect_new(rel);
  f.expect_new("dat/" + unicode);
  f.expect_new(EXE);
}

void only_the_game_exe_changed(RunFixture& f) {
  // The new game is a real program: after the update it must still start.
  std::string game = read_file(test_program("fnh_fake_game"));
  ASSERT_FALSE(game.empty());
  f.local_exe("the game, version 1");
  f.serve_exe(game);
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  f.serve_list({"a.pck"});
  f.run();
  f.expect_in_order({{EXE + ": update available", FeedColor::Notice},
                     {"All data files up to date", FeedColor::Good},
                     {"", FeedColor::Notice},
                     {"1 file(s) to download, " + mb(game.size()) + " MB...", FeedColor::Notice},
                     {"  " + EXE + " updated!", FeedColor::Good},
                     {"", FeedColor::Good},
                     {"All done!", FeedColor::Good}});
  EXPECT_EQ(f.count_lines("Restart Fernhollow to use the new files."), 0);
  EXPECT_EQ(f.state().status, "Update complete!");
  EXPECT_EQ(f.run_done(), 1);
  f.expect_new(EXE);

  std::string ready = f.scratch.file("started");
  ASSERT_TRUE(write_file(f.scratch.file("stop"), ""));
  ASSERT_TRUE(plat::start_process(f.context.game_exe_path, {f.scratch.file("stop"), ready}, f.context.game_dir));
  EXPECT_TRUE(poll([&] { return plat::file_exists(ready); }, 20000)) << "the downloaded game does not start";
}

// Spellings of one file (a doubled separator anywhere; letter case where names ignore
// it) become one job, so no two workers write one temporary file.
void duplicate_spellings_share_one_job(RunFixture& f) {
  f.current_exe();
  std::string bytes = pattern(3 * MIB, 19);
  f.serve_data("maps/a.pck", bytes);
  std::vector<std::string> list = {"maps/a.pck", "maps\\a.pck"};
  if (plat::fold_name_case("maps") != "maps") list.push_back("Maps/A.pck");
  for (size_t i = 1; i < list.size(); ++i) {
    f.serve("/dat/" + list[i], bytes);
    f.serve("/dat/" + list[i] + ".md5", md5_hex(bytes) + "\n");
  }
  f.serve_list(list);
  f.run();
  f.expect_in_order({{"", FeedColor::Notice}, {"1 file(s) to download, " + mb(bytes.size()) + " MB...", FeedColor::Notice}});
  EXPECT_EQ(f.count_lines("  maps/a.pck downloaded"), 1);
  EXPECT_EQ(f.count_prefix("  "), 1);
  int gets = 0;
  for (const std::string& path : list) gets += f.requests("GET", "/dat/" + path);
  EXPECT_EQ(gets, 1);
  EXPECT_EQ(f.run_done(), 1);
  f.expect_new("dat/maps/a.pck");
}

// New release notes are shown once, after the run that installed them, and reported as
// the run's value; a run that finds them current shows nothing.
void release_notes_shown_once(RunFixture& f) {
  f.current_exe();
  f.serve_data("maps/a.pck", pattern(MIB, 3));
  f.serve_data(engine::RELEASE_NOTES_NAME, "\xEF\xBB\xBF\nThe bridge holds again.\r\n\tNew map: \xC3\x89tang\n\n");
  f.serve_list({"maps/a.pck", engine::RELEASE_NOTES_NAME});
  f.run();
  f.expect_in_order({{"All done!", FeedColor::Good},
                     {"Release notes:", FeedColor::Notice},
                     {"  The bridge holds again.", FeedColor::Muted},
                     {"   New map: \xC3\x89tang", FeedColor::Muted}});
  EXPECT_EQ(f.state().release_notes, "The bridge holds again.\n New map: \xC3\x89tang\n");
  f.expect_new("dat/maps/a.pck");
  f.expect_new(std::string("dat/") + engine::RELEASE_NOTES_NAME);
  f.run();
  EXPECT_EQ(f.count_lines("Release notes:"), 1);
  EXPECT_EQ(f.state().release_notes, "");
}

void check_only_downloads_nothing(RunFixture& f) {
  f.context.options.check_only = true;
  f.current_exe();
  f.serve_data("one.pck", pattern(MIB, 5));
  f.local_data("one.pck", "old one");
  f.serve_data("two.pck", pattern(2 * MIB, 6));
  f.serve_data("three.pck", pattern(2 * MIB, 7));
  f.serve_list({"one.pck", "two.pck", "three.pck"});
  f.run();
  SharedState s = f.state();
  EXPECT_EQ(s.status, "3 updates available, 5.0 MB (check only)");
  EXPECT_EQ(s.detail, "");
  EXPECT_EQ(s.progress, 100);
  EXPECT_TRUE(s.launch_ready);
  f.expect_in_order({{"", FeedColor::Notice}, {"Check only: nothing was downloaded.", FeedColor::Notice}});
  EXPECT_EQ(f.run_done(), 0);
  for (const char* rel : {"dat/one.pck", "dat/two.pck", "dat/three.pck"}) f.expect_old(rel);
}

void missing_checksums_are_problems(RunFixture& f) {
  f.current_exe();
  f.serve("/dat/x.pck", "no checksum for me");
  f.serve_data("ok.pck", "fine");
  f.local_data("ok.pck", "fine");
  // "# note" is an ordinary path, so its checksum is simply not found.
  f.serve_list({"x.pck", "# note", "ok.pck"});
  f.run();
  f.expect_in_order({{"x.pck: no checksum on server - skipped", FeedColor::Bad},
                     {"# note: no checksum on server - skipped", FeedColor::Bad},
                     {"Press Check for Updates to try again.", FeedColor::Bad}});
  EXPECT_EQ(f.count_lines("All data files up to date"), 0);
  EXPECT_EQ(f.state().status, "Could not check everything (2 problems)");
  EXPECT_EQ(f.run_done(), 0);
  EXPECT_TRUE(f.state().launch_ready);
}

void download_not_found(RunFixture& f) {
  f.current_exe();
  f.serve("/dat/gone.pck.md5", md5_hex("the new gone") + "\n");
  f.local_data("gone.pck", "the old gone");
  f.serve_list({"gone.pck"});
  f.run();
  f.expect_in_order({{"gone.pck: update available", FeedColor::Notice},
                     {"  gone.pck: not found on server", FeedColor::Bad},
                     {"  gone.pck FAILED", FeedColor::Bad},
                     {"", FeedColor::Bad},
                     {"Some files were not updated - press Check for Updates to try again.", FeedColor::Bad}});
  EXPECT_EQ(f.state().status, "Update finished with 1 problem");
  EXPECT_EQ(f.run_done(), 0);
  EXPECT_TRUE(retry_waits().empty());
  f.expect_old("dat/gone.pck");
}

void server_ignores_ranges(RunFixture& f) {
  f.current_exe();
  // One MiB more than a range can hold, so a client that relied on ranges would ask twice. This
  // server answers the first request with the whole file, and that has to be accepted as complete.
  f.serve_data("big.pck", pattern(RANGE_CHUNK + MIB, 8));
  f.local_data("big.pck", "old big");
  f.serve_list({"big.pck"});
  f.run();
  EXPECT_EQ(f.count_lines("  big.pck downloaded"), 1);
  // The colon matters: error and retry lines read "  big.pck: ...", while the success line has no
  // colon after the name and is not counted.
  EXPECT_EQ(f.count_prefix("  big.pck:"), 0);
  EXPECT_EQ(f.state().status, "Update complete!");
  f.expect_new("dat/big.pck");
}

void ranges_of_32_mib(RunFixture& f) {
  f.current_exe();
  // 34603013 bytes: one full range and a rest of 1 MiB and 5 bytes, so exactly two GETs are
  // needed.
  f.serve_data("big.pck", pattern(RANGE_CHUNK + MIB + 5, 9));
  f.serve_list({"big.pck"});
  f.run();
  std::vector<testsrv::RecordedRequest> gets = f.gets("/dat/big.pck");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].header("Range"), "bytes=0-33554431");
  // The end is the start plus RANGE_CHUNK - 1 even though the file stops at byte 34603012. The
  // client asks for full ranges and the server cuts the last one short.
  EXPECT_EQ(gets[1].header("Range"), "bytes=33554432-67108863");
  EXPECT_EQ(gets[0].header("User-Agent"), std::string("FNH-Updater/") + UPDATER_VERSION);
  EXPECT_EQ(f.count_lines("  big.pck downloaded"), 1);
  f.expect_new("dat/big.pck");
}

void cut_connection_resumes_at_the_offset(RunFixture& f) {
  std::string body = pattern(12 * MIB, 10);
  f.current_exe();
  f.serve_data("big.pck", body);
  f.local_data("big.pck", "old big");
  // HEAD first, then a transfer that stops dead after 10 MiB until the client gives up,
  // then the server as usual.
  f.fault->on("/dat/big.pck", {testsrv::file_reply(body), testsrv::stall_after(body, 10 * MIB), testsrv::file_reply(body)});
  f.serve_list({"big.pck"});
  plat::set_net_timeout_for_testing(1500);
  f.run();
  plat::set_net_timeout_for_testing(0);
  std::vector<testsrv::RecordedRequest> gets = f.gets("/dat/big.pck");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].header("Range"), "bytes=10485760-44040191");
  std::vector<FeedLine> ours = f.lines_with_prefix("  big.pck: ");
  for (const FeedLine& line : ours) {
    EXPECT_EQ(line.color, FeedColor::Bad);
    EXPECT_TRUE(ends_with(line.text, " - resuming at 10.0 MB")) << line.text;
  }
  EXPECT_EQ(ours.size(), 1u);
  EXPECT_EQ(retry_waits(), std::vector<uint32_t>{2000});
  EXPECT_EQ(f.count_lines("  big.pck downloaded"), 1);
  f.expect_new("dat/big.pck");
}

// A reset loses what was still in flight: the resume must start exactly where the
// temporary file ends, and the line must name that offset.
void reset_connection_resumes_where_the_file_ends(RunFixture& f) {
  std::string body = pattern(12 * MIB, 17);
  f.current_exe();
  f.serve_data("big.pck", body);
  f.local_data("big.pck", "old big");
  f.fault->on("/dat/big.pck", {testsrv::file_reply(body), testsrv::reset_after(body, 10 * MIB), testsrv::file_reply(body)});
  f.serve_list({"big.pck"});
  f.run();
  std::vector<testsrv::RecordedRequest> gets = f.gets("/dat/big.pck");
  ASSERT_EQ(gets.size(), 2u);
  std::string range = gets[1].header("Range");
  unsigned long long first = 0, last = 0;
  ASSERT_EQ(std::sscanf(range.c_str(), "bytes=%llu-%llu", &first, &last), 2) << range;
  EXPECT_GT(first, 0u);
  // The server sent 10 MiB before the reset but the client may have received less, so only the
  // bounds are fixed: something arrived, and not more than was sent.
  EXPECT_LE(first, 10 * MIB);
  EXPECT_EQ(last, first + RANGE_CHUNK - 1);
  std::vector<FeedLine> lines = f.lines_with_prefix("  big.pck: network error: ");
  ASSERT_EQ(lines.size(), 1u) << "expected one failure line";
  // The offset in the line is compared with the one taken from the request itself, so message and
  // request cannot drift apart by more than the rounding of mb.
  EXPECT_TRUE(ends_with(lines[0].text, " - resuming at " + mb(first) + " MB")) << lines[0].text;
  EXPECT_EQ(retry_waits(), std::vector<uint32_t>{2000});
  f.expect_new("dat/big.pck");
}

void checksum_mismatch_every_time(RunFixture& f) {
  f.current_exe();
  f.serve_data_with_md5("bad.pck", pattern(2 * MIB, 11), md5_hex("something else"));
  f.local_data("bad.pck", "old bad");
  f.serve_list({"bad.pck"});
  f.run();
  EXPECT_EQ(f.gets("/dat/bad.pck").size(), 5u);
  EXPECT_EQ(f.count_lines("  bad.pck: checksum mismatch - retrying"), 4);
  f.expect_in_order({{"  bad.pck: checksum mismatch - retrying", FeedColor::Bad},
                     {"  bad.pck: checksum mismatch", FeedColor::Bad},
                     {"  bad.pck FAILED", FeedColor::Bad}});
  EXPECT_EQ(retry_waits(), (std::vector<uint32_t>{4000, 8000, 15000, 15000}));
  EXPECT_EQ(f.state().status, "Update finished with 1 problem");
  f.expect_old("dat/bad.pck");
}

// The first answer ignores the range and breaks off; the resumption is answered with the
// whole file again: the download starts over without ranges and later resumes with an
// open range.
void server_that_cannot_resume(RunFixture& f) {
  std::string body = pattern(12 * MIB, 18);
  f.current_exe();
  f.serve_data("big.pck", body);
  f.local_data("big.pck", "old big");
  f.fault->on("/dat/big.pck", {testsrv::file_reply(body), testsrv::reset_after(body, 4 * MIB), testsrv::reply(200, body),
                               testsrv::reset_after(body, 6 * MIB), testsrv::file_reply(body)});
  f.serve_list({"big.pck"});
  f.run();
  std::vector<testsrv::RecordedRequest> gets = f.gets("/dat/big.pck");
  ASSERT_EQ(gets.size(), 4u);
  EXPECT_EQ(gets[0].header("Range"), "bytes=0-33554431");
  unsigned long long first = 0, last = 0;
  ASSERT_EQ(std::sscanf(gets[1].header("Range").c_str(), "bytes=%llu-%llu", &first, &last), 2) << gets[1].header("Range");
  EXPECT_GT(first, 0u);
  EXPECT_EQ(last, first + RANGE_CHUNK - 1);
  EXPECT_FALSE(gets[2].has_header("Range"));
  std::string open_range = gets[3].header("Range");
  ASSERT_EQ(std::sscanf(open_range.c_str(), "bytes=%llu-", &first), 1) << open_range;
  EXPECT_GT(first, 0u);
  EXPECT_EQ(open_range.back(), '-') << open_range;
  f.expect_in_order({{"  big.pck: server can't resume - retrying", FeedColor::Bad}, {"  big.pck downloaded", FeedColor::Good}});
  EXPECT_EQ(f.count_prefix("  big.pck: "), 3);
  // After bytes, after a start over from nothing, after bytes again.
  EXPECT_EQ(retry_waits(), (std::vector<uint32_t>{2000, 4000, 2000}));
  f.expect_new("dat/big.pck");
}

void server_error_every_time(RunFixture& f) {
  std::string body = pattern(100000, 19);
  f.current_exe();
  f.serve_data("busy.pck", body);
  f.local_data("busy.pck", "old busy");
  f.fault->on("/dat/busy.pck", {testsrv::file_reply(body), testsrv::reply(503)});
  f.serve_list({"busy.pck"});
  f.run();
  EXPECT_EQ(f.gets("/dat/busy.pck").size(), 5u);
  EXPECT_EQ(f.count_lines("  busy.pck: server answered HTTP 503 - retrying"), 4);
  f.expect_in_order({{"  busy.pck: server answered HTTP 503", FeedColor::Bad}, {"  busy.pck FAILED", FeedColor::Bad}});
  EXPECT_EQ(retry_waits(), (std::vector<uint32_t>{4000, 8000, 15000, 15000}));
  EXPECT_EQ(f.state().status, "Update finished with 1 problem");
  f.expect_old("dat/busy.pck");
}

// Sizes 10, 30, 20 and 30 in list order: the three largest start together and the
// smallest only once one of them has finished.
void largest_downloads_start_first(RunFixture& f) {
  f.current_exe();
  const std::pair<const char*, size_t> files[] = {{"s10.pck", 10}, {"s30a.pck", 30}, {"s20.pck", 20}, {"s30b.pck", 30}};
  std::vector<std::string> list;
  for (const auto& [name, size] : files) {
    // The seed combines size and list position, so the two files of 30 bytes get different
    // contents (seeds 31 and 33) and cannot be mistaken for each other.
    std::string body = pattern(size, static_cast<uint32_t>(size) + static_cast<uint32_t>(list.size()));
    f.serve_data(name, body);
    // Each GET is held for 400 ms before its headers. The first three downloads therefore stay
    // open together, and the fourth request can only come once one of them is done.
    f.fault->on(std::string("/dat/") + name,
                {testsrv::file_reply(body), testsrv::stall_before_headers(400, testsrv::file_reply(body))});
    list.push_back(name);
  }
  f.serve_list(list);
  f.run();
  std::vector<std::string> order;
  // The suffix leaves out the file list and the ".pck.md5" texts, and the method leaves out HEAD,
  // so what remains is the order in which the downloads began.
  for (const testsrv::RecordedRequest& r : f.fault->requests())
    if (r.method == "GET" && ends_with(r.path, ".pck")) order.push_back(r.path);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[3], "/dat/s10.pck");
  // The first three start in parallel and may reach the server in any order, so they are compared
  // as a set; only the fourth place is fixed.
  std::set<std::string> first_three(order.begin(), order.begin() + 3);
  EXPECT_EQ(first_three, (std::set<std::string>{"/dat/s30a.pck", "/dat/s20.pck", "/dat/s30b.pck"}));
  EXPECT_EQ(f.state().status, "Update complete!");
}

// download_file on its own: a verified file that cannot be put in place stays for the
// next run, and the call gives back the bytes it counted.
void failed_replacement_gives_the_bytes_back(RunFixture& f) {
  std::string body = pattern(300000, 20);
  f.serve_data("a.pck", body);
  // A folder where the file belongs: the move cannot replace it.
  f.local_file("dat/a.pck/inside", "keeps the folder");
  f.allow_tmp("dat/a.pck");
  plat::SessionPtr session = plat::connect_session(f.host, f.context.stop);
  ASSERT_TRUE(session);
  std::atomic<uint64_t> counter{7};
  EXPECT_FALSE(download_file(*session, f.context,
                             {.url_path = "/dat/a.pck", .local_path = f.local_path("dat/a.pck"),
                              .expected_md5 = md5_hex(body), .name = "a.pck", .counter = &counter}));
  EXPECT_EQ(counter.load(), 7u);
  EXPECT_TRUE(read_file(f.local_path("dat/a.pck.tmp")) == body);
  EXPECT_EQ(f.count_lines(FOLDER_IN_THE_WAY), 1);
}

void target_folder_cannot_be_written(RunFixture& f) {
  f.current_exe();
  // A file where the target's folder should be: the temporary file cannot be created.
  f.local_data("blocked", "not a folder");
  f.serve_data("blocked/a.pck", "cannot land");
  f.serve_data("ok.pck", "lands");
  f.serve_list({"blocked/a.pck", "ok.pck"});
  f.run();
  // The system's reason follows the name.
  const std::string cannot = "  cannot write " + join_path(f.context.data_dir, "blocked/a.pck") + ".tmp: ";
  ASSERT_EQ(f.count_prefix(cannot), 1);
  EXPECT_GT(f.lines_with_prefix(cannot)[0].text.size(), cannot.size());
  f.expect_in_order({{f.lines_with_prefix(cannot)[0].text, FeedColor::Bad}, {"  blocked/a.pck FAILED", FeedColor::Bad}});
  EXPECT_EQ(f.count_lines("  ok.pck downloaded"), 1);
  EXPECT_EQ(f.state().status, "Update finished with 1 problem");
  f.expect_old("dat/blocked");
  f.expect_new("dat/ok.pck");
}

void disk_full_gives_up_at_once(RunFixture& f) {
  f.current_exe();
  f.serve_data("big.pck", pattern(3 * MIB, 12));
  f.local_data("big.pck", "old big");
  f.serve_list({"big.pck"});
  {
    WriteLimit limit(MIB);
    if (!limit.active) GTEST_SKIP() << "this system cannot make file writes fail without a full volume";
    f.run();
  }
  f.expect_in_order({{"  big.pck: disk write failed (disk full?)", FeedColor::Bad}, {"  big.pck FAILED", FeedColor::Bad}});
  EXPECT_EQ(f.count_prefix("  big.pck: "), 1);
  EXPECT_EQ(f.gets("/dat/big.pck").size(), 1u);
  EXPECT_TRUE(retry_waits().empty());
  f.expect_old("dat/big.pck");
}

// A flush that the disk refuses: no file of the batch may be reported as downloaded, and
// none put in place, as its bytes may never have reached the disk.
void refusing_flush(const std::vector<std::FILE*>& files, std::vector<uint32_t>& errors) {
  // One entry per file of the batch. The vector must be resized here, as an entry is what tells
  // the commit that its file was refused.
  errors.assign(files.size(), 5);  // EIO, ERROR_ACCESS_DENIED: a refusal either way
}

void failed_flush_fails_the_batch(RunFixture& f) {
  f.current_exe();
  f.serve_data("a.pck", pattern(200000, 31));
  f.serve_data("b.pck", pattern(300000, 32));
  f.serve_data("c.pck", pattern(100, 33));
  f.local_data("a.pck", "old a");
  f.serve_list({"a.pck", "b.pck", "c.pck"});
  change_run_pauses_for_testing([](RunPauses& p) { p.commit_flush = refusing_flush; });
  f.run();
  for (const char* name : {"a.pck", "b.pck", "c.pck"}) {
    SCOPED_TRACE(name);
    const std::string reason = std::string("  ") + name + ": disk write failed while flushing: ";
    ASSERT_EQ(f.count_prefix(reason), 1);
    f.expect_in_order({{f.lines_with_prefix(reason)[0].text, FeedColor::Bad}, {std::string("  ") + name + " FAILED", FeedColor::Bad}});
    EXPECT_EQ(f.count_lines(std::string("  ") + name + " downloaded"), 0);
    EXPECT_FALSE(plat::file_exists(f.local_path(std::string("dat/") + name + ".tmp")));
  }
  EXPECT_EQ(f.state().status, "Update finished with 3 problems");
  f.expect_old("dat/a.pck");
  EXPECT_FALSE(plat::file_exists(f.local_path("dat/b.pck")));
}

void leftover_download_is_reused(RunFixture& f) {
  f.current_exe();
  f.serve_data("a.pck", pattern(400000, 13));
  f.local_data("a.pck", "old a");
  f.local_file("dat/a.pck.tmp", pattern(400000, 13));
  f.serve_data("b.pck", pattern(3000, 14));
  f.local_data("b.pck", "old b");
  // Longer than the file: no start of it, so it is checked whole and thrown away.
  f.local_file("dat/b.pck.tmp", pattern(5000, 99));
  f.old_files.erase("dat/a.pck.tmp");
  f.old_files.erase("dat/b.pck.tmp");
  f.serve_list({"a.pck", "b.pck"});
  f.run();
  f.expect_in_order({{"  using already-downloaded a.pck", FeedColor::Muted}, {"  a.pck downloaded", FeedColor::Good}});
  EXPECT_EQ(f.count_lines("  b.pck downloaded"), 1);
  EXPECT_EQ(f.count_lines("  using already-downloaded b.pck"), 0);
  EXPECT_EQ(f.requests("GET", "/dat/a.pck"), 0);
  EXPECT_EQ(f.requests("HEAD", "/dat/a.pck"), 1);
  EXPECT_EQ(f.requests("GET", "/dat/b.pck"), 1);
  EXPECT_EQ(f.state().status, "Update complete!");
  f.expect_new("dat/a.pck");
  f.expect_new("dat/b.pck");
}

// A server that lists a file's temporary name, or the MD5 cache, as files of their
// own: those entries are dropped, so nothing else writes into them.
void listed_temporary_names_are_skipped(RunFixture& f) {
  f.current_exe();
  f.serve_data("x.pck", pattern(200000, 20));
  f.local_data("x.pck", "old x");
  const std::string twin = pattern(150000, 21);
  f.serve("/dat/x.pck.tmp", twin);
  f.serve("/dat/x.pck.tmp.md5", md5_hex(twin) + "\n");
  f.serve("/dat/.fnh_md5cache", "dat/x.pck\t5\t1\t" + md5_hex("old x") + "\n");
  f.serve("/dat/.fnh_md5cache.md5", md5_hex("dat/x.pck\t5\t1\t" + md5_hex("old x") + "\n") + "\n");
  f.serve_list({"x.pck", "x.pck.tmp", ".fnh_md5cache", ".FNH_MD5CACHE.tmp"});
  f.run();
  f.expect_in_order({{"x.pck: update available", FeedColor::Notice}, {"  x.pck downloaded", FeedColor::Good}, {"All done!", FeedColor::Good}});
  EXPECT_EQ(f.count_prefix("x.pck.tmp"), 0);
  EXPECT_EQ(f.count_prefix(".fnh"), 0);
  EXPECT_EQ(f.requests("GET", "/dat/x.pck.tmp.md5"), 0);
  EXPECT_EQ(f.requests("GET", "/dat/.fnh_md5cache.md5"), 0);
  f.expect_new("dat/x.pck");
  // The cache now vouches for the right bytes: the next run finds nothing to do.
  f.run();
  EXPECT_EQ(f.count_lines("All data files up to date"), 1);
  EXPECT_EQ(f.requests("GET", "/dat/x.pck"), 1);
}

// With the NUL, the line's temporary file would be the target itself.
void control_bytes_in_list_lines(RunFixture& f) {
  f.current_exe();
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  const std::string nul_line("a.pck\0.x", 8);
  f.serve("/dat/" + nul_line, "overwrites a.pck");
  f.serve("/dat/" + nul_line + ".md5", md5_hex("overwrites a.pck") + "\n");
  f.serve_list({"a.pck", nul_line, "b\x01.pck", "c\x7f.pck"});
  f.run();
  f.expect_in_order({{"All data files up to date", FeedColor::Good}, {"No updates needed.", FeedColor::Good}});
  EXPECT_EQ(f.requests("GET", "/dat/" + nul_line + ".md5"), 0);
  f.expect_old("dat/a.pck");
}

// A HEAD that announces more than any file can hold counts as announcing nothing.
void absurd_size_counts_as_unknown(RunFixture& f) {
  f.current_exe();
  const std::string body = pattern(300000, 22);
  f.serve_data("a.pck", body);
  testsrv::FaultReply head = testsrv::reply(200, "", {"Content-Length: 15909086592493486080"});
  head.content_length = false;
  f.fault->on("/dat/a.pck", {head, testsrv::file_reply(body)});
  f.local_data("a.pck", "old a");
  f.serve_list({"a.pck"});
  f.run();
  f.expect_in_order({{"1 file(s) to download, 0.0 MB...", FeedColor::Notice}, {"All done!", FeedColor::Good}});
  f.expect_new("dat/a.pck");
}

// A checksum text of 8 MiB is too large, one of 32 characters that are no digest is no
// checksum: neither is fetched again nor leads to a download.
void unusable_checksum_texts(RunFixture& f) {
  f.current_exe();
  f.serve("/dat/huge.pck", "h");
  f.serve("/dat/huge.pck.md5", std::string(plat::TEXT_LIMIT, '0'));
  f.serve("/dat/hexless.pck", "x");
  f.serve("/dat/hexless.pck.md5", std::string(32, 'z') + "  hexless.pck\n");
  f.local_data("hexless.pck", "old");
  f.serve_list({"huge.pck", "hexless.pck"});
  f.run();
  f.expect_in_order({{"huge.pck: answer too large", FeedColor::Bad},
                     {"hexless.pck: no checksum on server - skipped", FeedColor::Bad},
                     {"Press Check for Updates to try again.", FeedColor::Bad}});
  EXPECT_EQ(f.state().status, "Could not check everything (2 problems)");
  EXPECT_EQ(f.requests("GET", "/dat/huge.pck.md5"), 1);
  EXPECT_EQ(f.requests("GET", "/dat/hexless.pck"), 0);
  f.expect_old("dat/hexless.pck");
}

// Ranges that start elsewhere than asked, and a body that runs past its range: each is
// a broken answer that brings no new byte, so the download stops at the stall limit
// instead of fetching the file again and again.
void broken_ranges_stall(RunFixture& f) {
  f.current_exe();
  const std::string body = pattern(3 * MIB, 23);
  const std::string whole = "Content-Range: bytes 0-" + std::to_string(3 * MIB - 1) + "/" + std::to_string(3 * MIB);
  f.serve_data("elsewhere.pck", body);
  f.serve_data("endless.pck", body);
  f.local_data("elsewhere.pck", "old elsewhere");
  f.local_data("endless.pck", "old endless");
  f.fault->on("/dat/elsewhere.pck", {testsrv::reply(200, ""), testsrv::reset_after(body, MIB),
                                     testsrv::reply(206, body, {whole})});
  f.fault->on("/dat/endless.pck", {testsrv::reply(200, ""), testsrv::endless(206, body, {whole})});
  f.serve_list({"elsewhere.pck", "endless.pck"});
  f.run();
  const std::string broken = coded("network error: bad response from server", 12152);
  f.expect_in_order({{"  elsewhere.pck: " + broken + " - resuming at 1.0 MB", FeedColor::Bad},
                     {"  elsewhere.pck: " + broken, FeedColor::Bad},
                     {"  elsewhere.pck FAILED", FeedColor::Bad}});
  f.expect_in_order({{"  endless.pck: " + broken + " - resuming at 3.0 MB", FeedColor::Bad},
                     {"  endless.pck: " + broken, FeedColor::Bad},
                     {"  endless.pck FAILED", FeedColor::Bad}});
  EXPECT_EQ(f.gets("/dat/elsewhere.pck").size(), 6u);
  EXPECT_EQ(f.gets("/dat/endless.pck").size(), 6u);
  EXPECT_EQ(f.state().status, "Update finished with 2 problems");
  f.expect_old("dat/elsewhere.pck");
  f.expect_old("dat/endless.pck");
}

// A trickle that never trips the receive time-out ends as one all the same, for a
// checksum text and for a download; the few bytes each range brings count as none.
void trickling_server_ends_the_run(RunFixture& f) {
  plat::set_net_timeout_for_testing(1000);  // windows of 2 s, texts within 4 s
  f.current_exe();
  f.serve("/dat/slow.pck", "s");
  f.fault->on("/dat/slow.pck.md5", testsrv::trickle(std::string(1000, 'c'), 1, 100));
  const std::string body = pattern(200000, 24);
  f.serve_data("drip.pck", body);
  testsrv::FaultReply drip = testsrv::trickle(body, 10, 100);
  drip.honour_range = true;
  f.fault->on("/dat/drip.pck", {testsrv::reply(200, ""), drip});
  f.local_data("drip.pck", "old drip");
  f.serve_list({"slow.pck", "drip.pck"});
  f.run();
  const std::string timed_out = coded("timed out", 12002);
  f.expect_in_order({{"slow.pck: could not reach server (" + timed_out + ")", FeedColor::Bad},
                     {"  drip.pck: network error: " + timed_out, FeedColor::Bad},
                     {"  drip.pck FAILED", FeedColor::Bad}});
  EXPECT_EQ(f.count_prefix("  drip.pck: network error: " + timed_out + " - resuming at 0.0 MB"), 4);
  EXPECT_EQ(f.gets("/dat/drip.pck").size(), 5u);
  EXPECT_EQ(f.requests("GET", "/dat/slow.pck.md5"), MD5_TEXT_ATTEMPTS);
  EXPECT_EQ(f.state().status, "Update finished with 2 problems");
  f.expect_old("dat/drip.pck");
}

// The user closes the game when asked and presses Retry.
void close_game_then_retry(RunFixture& f) {
  // The hook runs before the answer is given, so the file is already free when Retry makes the
  // worker try again.
  f.responder->set_before_answer([&f] { f.stop_fake_game(); });
  f.responder->set_game_running_answers({ANSWER_RETRY});
}

void game_running_retry(RunFixture& f) {
  f.local_data("a.pck", "old a");
  f.serve_data("a.pck", "new a");
  f.serve_list({"a.pck"});
  f.start_fake_game({"dat/a.pck"});
  close_game_then_retry(f);
  f.run();
  f.expect_new("dat/a.pck");
  EXPECT_EQ(f.state().status, "Update complete!");
  if (held_files_block_replacement()) {
    EXPECT_EQ(f.responder->count(plat::MSG_GAME_RUNNING), 1);
    EXPECT_EQ(f.count_lines("Restart Fernhollow to use the new files."), 0);
  } else {
    // A rename over an open file works here: no question, and the game runs on.
    EXPECT_EQ(f.responder->count(plat::MSG_GAME_RUNNING), 0);
    f.expect_in_order({{"All done!", FeedColor::Good}, {"Restart Fernhollow to use the new files.", FeedColor::Notice}});
  }
}

void game_running_cancel_keeps_the_download(RunFixture& f) {
  if (!held_files_block_replacement()) GTEST_SKIP() << "a rename over an open file succeeds here, so nobody is asked";
  f.local_data("a.pck", "old a");
  f.serve_data("a.pck", "new a");
  f.serve_list({"a.pck"});
  f.start_fake_game({"dat/a.pck"});
  std::string status_when_asked;
  f.responder->set_before_answer([&status_when_asked] {
    std::lock_guard<std::mutex> lock(state_mutex);
    status_when_asked = shared_state.status;
  });
  f.responder->set_game_running_answers({ANSWER_CANCEL});
  f.allow_tmp("dat/a.pck");
  f.run();
  EXPECT_EQ(f.responder->count(plat::MSG_GAME_RUNNING), 1);
  EXPECT_EQ(status_when_asked, "Fernhollow is running - close it to finish updating");
  EXPECT_EQ(f.count_prefix("  could not replace"), 0);
  EXPECT_EQ(f.count_prefix("  file is in use ("), 0);
  EXPECT_EQ(f.count_lines(FILE_IN_USE_BY_GAME), 1);
  EXPECT_EQ(f.count_lines("  a.pck FAILED"), 1);
  EXPECT_EQ(f.state().status, "Update finished with 1 problem");
  f.expect_old("dat/a.pck");
  EXPECT_EQ(read_file(f.local_path("dat/a.pck.tmp")), "new a");

  // With the game closed the next run puts the verified download in place.
  f.stop_fake_game();
  f.run();
  f.expect_in_order({{"  using already-downloaded a.pck", FeedColor::Muted}, {"  a.pck downloaded", FeedColor::Good}});
  f.expect_new("dat/a.pck");
  EXPECT_FALSE(plat::file_exists(f.local_path("dat/a.pck.tmp")));
}

// A game holding five outdated files: Cancel answers for all of them, each failing with
// its reason, and the next run asks again.
void game_running_cancel_answers_for_the_run(RunFixture& f) {
  if (!held_files_block_replacement()) GTEST_SKIP() << "a rename over an open file succeeds here, so nobody is asked";
  std::vector<std::string> names = {"a.pck", "b.pck", "c.pck", "d.pck", "e.pck"}, held;
  for (const std::string& name : names) {
    f.local_data(name, "old " + name);
    f.serve_data(name, "new " + name);
    held.push_back("dat/" + name);
    f.allow_tmp("dat/" + name);
  }
  f.serve_list(names);
  f.start_fake_game(held);
  f.responder->set_game_running_answers({ANSWER_CANCEL});
  f.run();
  // The first Cancel stands for the whole run: five held files, one question, and still a separate
  // reason and failure line for each.
  EXPECT_EQ(f.responder->count(plat::MSG_GAME_RUNNING), 1);
  EXPECT_EQ(f.count_lines(FILE_IN_USE_BY_GAME), 5);
  for (const std::string& name : names) EXPECT_EQ(f.count_lines("  " + name + " FAILED"), 1) << name;
  EXPECT_EQ(f.state().status, "Update finished with 5 problems");
  for (const std::string& rel : held) f.expect_old(rel);

  f.run();
  // The count covers both runs. The answer is not carried over, so the second run asks once more.
  EXPECT_EQ(f.responder->count(plat::MSG_GAME_RUNNING), 2);
}

void game_running_three_files_one_question(RunFixture& f) {
  if (!held_files_block_replacement()) GTEST_SKIP() << "a rename over an open file succeeds here, so nobody is asked";
  std::vector<std::string> held;
  for (const char* name : {"a.pck", "b.pck", "c.pck"}) {
    f.local_data(name, std::string("old ") + name);
    f.serve_data(name, std::string("new ") + name);
    held.push_back(std::string("dat/") + name);
  }
  f.serve_list({"a.pck", "b.pck", "c.pck"});
  f.start_fake_game(held);
  close_game_then_retry(f);
  f.run();
  // The held files share one question, and a single Retry lets all three replacements go through.
  EXPECT_EQ(f.responder->count(plat::MSG_GAME_RUNNING), 1);
  EXPECT_EQ(f.state().status, "Update complete!");
  for (const std::string& rel : held) f.expect_new(rel);
}

// Plain text is enough for the old updater: it is only moved aside and compared, not started.
const std::string OLD_UPDATER = "the running updater";

void self_update_restarts(RunFixture& f) {
  f.context.options.launch = true;
  f.context.options.console = true;
  f.context.options.overwrite_local = true;  // not carried over
  f.local_file(UPDATER_EXE_NAME, OLD_UPDATER);
  // A program that writes down how it was started, carrying a newer version marker.
  std::string echo = read_file(test_program("fnh_echo_args"));
  ASSERT_FALSE(echo.empty());
  f.serve_updater(echo + "FNH_UPDATER_VERSION=2.3.0;");
  f.current_exe();
  f.serve_list({});
  f.allow_extra(std::string(UPDATER_EXE_NAME) + ".old");
  f.allow_extra("--updated");
  f.run();
  f.expect_in_order({{"New updater 2.3.0 - restarting it...", FeedColor::Notice}});
  EXPECT_TRUE(f.responder->wait_for(plat::MSG_CLOSE, 5000));
  EXPECT_EQ(f.responder->count(plat::MSG_RUN_DONE), 0);
  EXPECT_EQ(f.count_prefix(EXE), 0);
  EXPECT_TRUE(f.state().running);
  // Without a counter the download shows its own progress line.
  std::string size = mb(f.new_files[UPDATER_EXE_NAME].size());
  EXPECT_EQ(f.state().detail.rfind("updater  " + size + " / " + size + " MB", 0), 0u) << f.state().detail;
  EXPECT_EQ(f.state().progress, 100);
  f.expect_new(UPDATER_EXE_NAME);
  // The running copy steps aside only where the system cannot rename over it (Windows).
  if (plat::file_exists(f.context.updater_path + ".old")) {
    EXPECT_EQ(read_file(f.context.updater_path + ".old"), OLD_UPDATER);
  }
  EXPECT_EQ(plat::file_exists(f.context.updater_path + ".old"), testsrv::running_under_wine());
  EXPECT_FALSE(plat::file_exists(f.context.updater_path + ".new"));

  // The echo program names its record after its first argument.
  std::string record = f.local_path("--updated");
  // Under a loaded Wine the record can be seen before it can be read whole: wait for its lines.
  std::vector<std::string> lines;
  ASSERT_TRUE(poll([&] { return (lines = lines_of(read_file(record))).size() >= 5; }, 20000))
      << "the new updater was not started, or its record stayed incomplete";
  lines.erase(lines.begin());  // its working folder
  EXPECT_EQ(lines, (std::vector<std::string>{"--launch", "--console", "--gamedir", f.context.game_dir}));
}

// The run goes on to the check, and neither the updater nor any game file changes.
void check_only_with_a_newer_updater(RunFixture& f) {
  f.context.options.check_only = true;
  const std::string url = std::string("/client/") + UPDATER_EXE_NAME;
  f.local_file(UPDATER_EXE_NAME, OLD_UPDATER);
  f.serve_updater("an updater FNH_UPDATER_VERSION=2.3.0; newer");
  f.current_exe();
  f.serve_data("a.pck", "alpha 2");
  f.local_data("a.pck", "alpha");
  f.serve_list({"a.pck"});
  f.run();
  f.expect_in_order({{std::string(UPDATER_EXE_NAME) + ": the server's updater differs from this one (its version is "
                                                       "known only once it is downloaded)",
                      FeedColor::Notice},
                     {"a.pck: update available", FeedColor::Notice},
                     {"Check only: nothing was downloaded.", FeedColor::Notice}});
  EXPECT_EQ(f.requests("GET", url), 0);
  EXPECT_EQ(f.responder->count(plat::MSG_CLOSE), 0);
  EXPECT_EQ(f.run_done(), 0);
  f.new_files.erase(UPDATER_EXE_NAME);
  f.expect_old(UPDATER_EXE_NAME);
  f.expect_old("dat/a.pck");
}

// A restarted updater says so in its first run, not again in the runs after it.
void updated_notice_in_the_first_run_only(RunFixture& f) {
  // The run has to use the flag up: the same context is given to both runs, yet the notice may
  // come only once.
  f.context.options.updated = true;
  f.current_exe();
  f.serve_list({});
  f.run();
  f.run();
  EXPECT_EQ(f.count_lines("Updater was updated."), 1);
  EXPECT_EQ(f.count_lines("No updates needed."), 2);
}

void self_update_same_version_is_remembered(RunFixture& f) {
  const std::string url = std::string("/client/") + UPDATER_EXE_NAME;
  // The bytes differ from the local updater but the version is the same. The digest therefore
  // calls for a download, and only the version inside can turn it down.
  const std::string same = std::string("an updater FNH_UPDATER_VERSION=") + UPDATER_VERSION + "; of this version";
  f.local_file(UPDATER_EXE_NAME, OLD_UPDATER);
  f.serve_updater(same);
  f.current_exe();
  // The cache lives in the data folder, so an installed game is needed to remember anything.
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  f.serve_list({"a.pck"});
  f.run();
  EXPECT_EQ(f.requests("GET", url), 1);
  EXPECT_EQ(f.count_prefix("New updater"), 0);
  EXPECT_EQ(f.count_lines("No updates needed."), 1);
  std::string cache = read_file(join_path(f.context.data_dir, ".fnh_md5cache"));
  // The rejected copy is remembered as a cache entry under a key of its own, with zeros for size
  // and time and the digest of the server's file.
  EXPECT_NE(cache.find(rejected_key() + "\t0\t0\t" + md5_hex(same) + "\n"), std::string::npos) << cache;
  EXPECT_FALSE(plat::file_exists(f.context.updater_path + ".new"));

  f.run();
  // Still one GET after two runs: the server's digest equals the remembered one, so the same copy
  // is not fetched only to be rejected again.
  EXPECT_EQ(f.requests("GET", url), 1);
  EXPECT_EQ(f.count_lines("No updates needed."), 2);

  // A different server copy is looked at again, and turned down again.
  const std::string older = "an updater FNH_UPDATER_VERSION=2.1.9; older";
  f.serve_updater(older);
  f.run();
  // The memory is tied to the digest, not to the updater as such, so a changed server copy is
  // downloaded once more before its version rules it out.
  EXPECT_EQ(f.requests("GET", url), 2);
  cache = read_file(join_path(f.context.data_dir, ".fnh_md5cache"));
  EXPECT_NE(cache.find(rejected_key() + "\t0\t0\t" + md5_hex(older) + "\n"), std::string::npos) << cache;
  f.new_files.erase(UPDATER_EXE_NAME);
  f.expect_old(UPDATER_EXE_NAME);
}

// Serves big.pck so slowly that the run is still downloading it after `stall_ms`.
void slow_download(RunFixture& f, uint32_t stall_ms) {
  std::string body = pattern(8 * MIB, 15);
  f.current_exe();
  f.serve_data("big.pck", body);
  f.local_data("big.pck", "old big");
  // The GET delivers 1 MiB of 8 and then hangs for stall_ms, which gives the caller a known moment
  // at which the download is under way.
  f.fault->on("/dat/big.pck", {testsrv::file_reply(body), testsrv::stall_after(body, MIB, stall_ms)});
  f.serve_list({"big.pck"});
  f.allow_partial_tmp("dat/big.pck");
}

// The first range a run asks for of path.
std::string first_range(RunFixture& f, const std::string& url) {
  std::vector<testsrv::RecordedRequest> gets = f.gets(url);
  // The placeholder avoids indexing an empty list and makes a failed comparison show that no
  // request came.
  return gets.empty() ? std::string("(none)") : gets[0].header("Range");
}

// A partial download of an earlier run goes on from its end, whatever its size; the
// digest over its bytes and the new ones decides.
void leftover_start_resumes(RunFixture& f) {
  f.current_exe();
  const std::string body = pattern(3 * MIB, 25);
  const std::string older = pattern(3 * MIB, 26);
  f.serve_data("a.pck", body);
  f.serve_data("b.pck", body);
  f.local_data("a.pck", "old a");
  f.local_data("b.pck", "old b");
  f.local_file("dat/a.pck.tmp", body.substr(0, MIB + 123));
  f.local_file("dat/b.pck.tmp", older.substr(0, 2 * MIB));  // from an older release
  f.old_files.erase("dat/a.pck.tmp");
  f.old_files.erase("dat/b.pck.tmp");
  f.serve_list({"a.pck", "b.pck"});
  f.run();
  EXPECT_EQ(first_range(f, "/dat/a.pck"), "bytes=1048699-" + std::to_string(MIB + 123 + RANGE_CHUNK - 1));
  EXPECT_EQ(f.gets("/dat/a.pck").size(), 1u);
  EXPECT_EQ(first_range(f, "/dat/b.pck"), "bytes=2097152-" + std::to_string(2 * MIB + RANGE_CHUNK - 1));
  f.expect_in_order({{"  b.pck: checksum mismatch - retrying", FeedColor::Bad}, {"  b.pck downloaded", FeedColor::Good}});
  EXPECT_EQ(f.count_prefix("  a.pck: "), 0);
  EXPECT_EQ(f.state().status, "Update complete!");
  f.expect_new("dat/a.pck");
  f.expect_new("dat/b.pck");
}

// The window closed during a download: the next run goes on where it stopped.
void closed_download_resumes_next_run(RunFixture& f) {
  slow_download(f, 1500);
  start_update(f.context, *f.responder);
  ASSERT_TRUE(poll([&] { return f.gets("/dat/big.pck").size() == 1; }, 60000));
  // The first MiB is in the temporary file before the window closes.
  auto tmp_size = [&f] {
    return plat::file_info(f.local_path("dat/big.pck.tmp")).value_or(plat::FileFacts{}).size;
  };
  ASSERT_TRUE(poll([&] { return tmp_size() >= MIB; }, 20000)) << tmp_size() << " " << f.state().detail;
  stop_worker(60000);
  const uint64_t kept = read_file(f.local_path("dat/big.pck.tmp")).size();
  ASSERT_GE(kept, MIB);
  ASSERT_LT(kept, 8 * MIB);
  f.expect_old("dat/big.pck");
  f.fault->clear_requests();
  f.fault->on("/dat/big.pck", testsrv::file_reply(pattern(8 * MIB, 15)));
  {
    // The next start of the program: nothing of the closed run's state is left.
    std::lock_guard<std::mutex> lock(state_mutex);
    shared_state = SharedState{};
  }
  f.run();
  EXPECT_EQ(first_range(f, "/dat/big.pck"), "bytes=" + std::to_string(kept) + "-" + std::to_string(kept + RANGE_CHUNK - 1));
  EXPECT_EQ(f.state().status, "Update complete!");
  f.expect_new("dat/big.pck");
}

void cancelled_during_downloads(RunFixture& f) {
  slow_download(f, 1500);
  open_session_log(f.context);
  f.allow_extra(SESSION_LOG_NAME);
  start_update(f.context, *f.responder);
  ASSERT_TRUE(poll([&] { return f.gets("/dat/big.pck").size() == 1; }, 60000));
  // A second press while running changes nothing.
  start_update(f.context, *f.responder);
  stop_worker(60000);
  EXPECT_FALSE(worker_running());
  EXPECT_FALSE(session_log_open());
  EXPECT_EQ(f.count_prefix("Game directory: "), 1);
  int separators = 0;
  for (const FeedLine& line : f.feed()) separators += line.text.empty() && line.color == FeedColor::Muted;
  EXPECT_EQ(separators, 0);
  plat::sleep_ms(200);
  EXPECT_EQ(f.responder->count(plat::MSG_RUN_DONE), 0);
  EXPECT_EQ(f.count_prefix("  big.pck"), 0);
  EXPECT_EQ(f.count_lines("Update complete!"), 0);
  EXPECT_EQ(f.count_prefix("Some files were not updated"), 0);
  EXPECT_TRUE(f.state().running);
  f.expect_old("dat/big.pck");
}

// The retry wait of the shutdown case: held until the test lets it go, so that the worker is
// still inside it however slowly a loaded machine runs the test's own steps.
struct RetryHold {
  std::mutex mutex;
  std::condition_variable changed;
  bool waiting = false;
  bool released = false;
};
RetryHold retry_hold;

// A real wait, which no cancel request shortens. It gives up after a minute, so that a
// stop_worker that waited for the worker fails the test instead of hanging it.
void slow_retry_wait(uint32_t) {
  std::unique_lock<std::mutex> lock(retry_hold.mutex);
  retry_hold.waiting = true;
  retry_hold.changed.notify_all();
  retry_hold.changed.wait_for(lock, std::chrono::seconds(60), [] { return retry_hold.released; });
}

void shutdown_leaves_a_slow_worker_behind(RunFixture& f) {
  std::string body = pattern(4 * MIB, 16);
  f.current_exe();
  f.serve_data("big.pck", body);
  f.local_data("big.pck", "old big");
  f.fault->on("/dat/big.pck", {testsrv::file_reply(body), testsrv::reset_after(body, MIB), testsrv::file_reply(body)});
  f.serve_list({"big.pck"});
  f.allow_partial_tmp("dat/big.pck");
  {
    std::lock_guard<std::mutex> lock(retry_hold.mutex);
    retry_hold.waiting = false;
    retry_hold.released = false;
  }
  change_run_pauses_for_testing([](RunPauses& p) { p.download_retry = slow_retry_wait; });
  start_update(f.context, *f.responder);
  {
    std::unique_lock<std::mutex> lock(retry_hold.mutex);
    ASSERT_TRUE(retry_hold.changed.wait_for(lock, std::chrono::seconds(60), [] { return retry_hold.waiting; }));
  }
  uint64_t start = plat::tick_ms();
  stop_worker(300);
  // Well under the hold's minute: stop_worker gave up at its time-out, not when the worker ended.
  EXPECT_LT(plat::tick_ms() - start, 30000u);
  EXPECT_TRUE(worker_running()) << "the worker should still be inside its stalled download";
  EXPECT_FALSE(session_log_open());
  // The detached worker notices the cancel once its wait is over.
  {
    std::lock_guard<std::mutex> lock(retry_hold.mutex);
    retry_hold.released = true;
  }
  retry_hold.changed.notify_all();
  f.wait_for_worker();
  EXPECT_EQ(f.responder->count(plat::MSG_RUN_DONE), 0);
  f.expect_old("dat/big.pck");
}

const Scenario SCENARIOS[] = {
    {"EverythingCurrent", ServerKind::Nginx, everything_current},
    {"EmptyFileList", ServerKind::Nginx, empty_file_list},
    {"DevFolderKeepsNewerLocalBuild", ServerKind::Nginx, dev_folder_keeps_newer_local_build},
    {"FreshInstallOfNestedTree", ServerKind::Nginx, fresh_install_of_a_nested_tree},
    {"OnlyGameExeChanged", ServerKind::Nginx, only_the_game_exe_changed},
    {"CheckOnly", ServerKind::Nginx, check_only_downloads_nothing},
    {"DuplicateSpellingsShareOneJob", ServerKind::Fault, duplicate_spellings_share_one_job},
    {"ReleaseNotesShownOnce", ServerKind::Nginx, release_notes_shown_once},
    {"MissingChecksums", ServerKind::Nginx, missing_checksums_are_problems},
    {"DownloadNotFound", ServerKind::Nginx, download_not_found},
    {"ServerIgnoresRanges", ServerKind::NginxIgnoringRanges, server_ignores_ranges},
    {"RangesOf32MiB", ServerKind::Fault, ranges_of_32_mib},
    {"CutConnectionResumes", ServerKind::Fault, cut_connection_resumes_at_the_offset},
    {"ResetConnectionResumes", ServerKind::Fault, reset_connection_resumes_where_the_file_ends},
    {"ChecksumMismatchEveryTime", ServerKind::Fault, checksum_mismatch_every_time},
    {"ServerCannotResume", ServerKind::Fault, server_that_cannot_resume},
    {"ServerErrorEveryTime", ServerKind::Fault, server_error_every_time},
    {"LargestDownloadsStartFirst", ServerKind::Fault, largest_downloads_start_first},
    {"FailedReplacementGivesBytesBack", ServerKind::Nginx, failed_replacement_gives_the_bytes_back},
    {"TargetFolderCannotBeWritten", ServerKind::Nginx, target_folder_cannot_be_written},
    {"DiskFull", ServerKind::Fault, disk_full_gives_up_at_once},
    {"FailedFlushFailsTheBatch", ServerKind::Nginx, failed_flush_fails_the_batch},
    {"LeftoverDownloadReused", ServerKind::Fault, leftover_download_is_reused},
    {"ListedTemporaryNamesSkipped", ServerKind::Fault, listed_temporary_names_are_skipped},
    {"ControlBytesInListLines", ServerKind::Fault, control_bytes_in_list_lines},
    {"AbsurdSizeCountsAsUnknown", ServerKind::Fault, absurd_size_counts_as_unknown},
    {"UnusableChecksumTexts", ServerKind::Fault, unusable_checksum_texts},
    {"BrokenRangesStall", ServerKind::Fault, broken_ranges_stall},
    {"TricklingServerEndsTheRun", ServerKind::Fault, trickling_server_ends_the_run},
    {"GameRunningRetry", ServerKind::Nginx, game_running_retry},
    {"GameRunningCancel", ServerKind::Nginx, game_running_cancel_keeps_the_download},
    {"RefusedLinesAreNamed", ServerKind::Nginx, refused_lines_are_named},
    {"CacheKeepsOnlyListedFiles", ServerKind::Nginx, cache_keeps_only_listed_files},
    {"ShortNameBesideItsLongName", ServerKind::Nginx, short_name_beside_its_long_name},
    {"GameRunningCancelAnswersForTheRun", ServerKind::Nginx, game_running_cancel_answers_for_the_run},
    {"GameRunningThreeFilesOneQuestion", ServerKind::Nginx, game_running_three_files_one_question},
    {"SelfUpdateRestarts", ServerKind::Fault, self_update_restarts},
    {"SelfUpdateSameVersionRemembered", ServerKind::Fault, self_update_same_version_is_remembered},
    {"CheckOnlyWithANewerUpdater", ServerKind::Fault, check_only_with_a_newer_updater},
    {"UpdatedNoticeInTheFirstRunOnly", ServerKind::Nginx, updated_notice_in_the_first_run_only},
    {"CancelledDuringDownloads", ServerKind::Fault, cancelled_during_downloads},
    {"LeftoverStartResumes", ServerKind::Fault, leftover_start_resumes},
    {"ClosedDownloadResumesNextRun", ServerKind::Fault, closed_download_resumes_next_run},
    {"ShutdownLeavesSlowWorker", ServerKind::Fault, shutdown_leaves_a_slow_worker_behind},
};

// A failed ASSERT or a skip inside a body returns from that body only, and the fixture's TearDown
// still follows.
TEST_P(RunFixture, Scenario) { GetParam().body(*this); }

// Builds names such as "Run/RunFixture.Scenario/DiskFull", so that a single row can be picked with
// a test filter.
INSTANTIATE_TEST_SUITE_P(Run, RunFixture, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

}  // namespace
