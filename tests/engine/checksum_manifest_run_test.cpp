// Whole update runs against a server that may publish one checksum manifest for the
// release, one scenario per row: the manifest saves the per-file requests when it is
// there and usable, and changes nothing the player sees either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "engine/checksum_manifest.h"
#include "engine/session_log.h"
#include "engine/worker.h"
#include "plat/time.h"
#include "run_fixture.h"

using namespace core;
using namespace engine;

namespace {

class ManifestRun : public RunFixture {};

const std::string EXE = GAME_EXE_NAME;
const std::string UNICODE_NAME = "\xC3\xBCn\xC3\xAF \xC3\xA9.dat";

// A line as md5sum writes it, escapes included.
std::string manifest_line(const std::string& name, const std::string& digest) {
  std::string escaped;
  for (char c : name) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else
      escaped += c;
  }
  return (escaped == name ? "" : "\\") + digest + "  " + escaped + "\n";
}

// The manifest of what the fixture serves, as md5sum would write it for these names.
void serve_manifest(RunFixture& f, const std::vector<std::string>& names, std::string text = {}) {
  for (const std::string& name : names) text += manifest_line(name, md5_hex(f.new_files.at("dat/" + name)));
  f.serve(MANIFEST_PATH, text);
}

// GETs of data files' own checksum texts.
int per_file_checksum_gets(RunFixture& f) {
  int n = 0;
  for (const testsrv::RecordedRequest& r : f.fault->requests())
    n += r.method == "GET" && r.path.rfind("/dat/", 0) == 0 && ends_with(r.path, ".md5") && r.path != MANIFEST_PATH;
  return n;
}

// Requests of anything under /dat/ but the file list and the manifest.
int per_file_requests(RunFixture& f) {
  int n = 0;
  for (const testsrv::RecordedRequest& r : f.fault->requests())
    n += r.path.rfind("/dat/", 0) == 0 && r.path != "/dat/filelist.txt" && r.path != MANIFEST_PATH;
  return n;
}

// The session log while the updater still writes it (the platform's open_file would
// refuse to share it with a writer).
std::string read_session_log(const RunFixture& f) {
  std::string path = join_path(f.context.game_dir, SESSION_LOG_NAME);
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The session log's lines about where the digests came from, without their time stamps.
std::vector<std::string> checksum_log_lines(const RunFixture& f) {
  std::vector<std::string> found;
  std::string log = read_session_log(f);
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (line.size() > 10 && line.compare(10, 11, "Checksums: ") == 0) found.push_back(line.substr(10));
    start = end + 1;
  }
  return found;
}

void open_log(RunFixture& f) {
  open_session_log(f.context);
  f.allow_extra(SESSION_LOG_NAME);
}

// The feed never mentions the manifest: it is the same with and without one.
void expect_feed_silent_about_manifest(RunFixture& f) {
  for (const FeedLine& line : f.feed()) {
    EXPECT_EQ(line.text.find("filelist.md5"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("Checksums"), std::string::npos) << line.text;
  }
}

// Two current files, one changed and one missing; the manifest lists all four and one
// file that is not listed.
void manifest_used(RunFixture& f) {
  open_log(f);
  f.current_exe();
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  f.serve_data("maps/b c.pck", pattern(100000, 1));
  f.local_data("maps/b c.pck", pattern(100000, 1));
  f.serve_data("c.pck", pattern(300000, 2));
  f.local_data("c.pck", "old c");
  f.serve_data("d.pck", pattern(5000, 3));
  f.serve("/dat/unlisted.pck", "not in the list");
  serve_manifest(f, {"a.pck", "maps/b c.pck", "c.pck", "d.pck"}, manifest_line("unlisted.pck", md5_hex("x")));
  f.serve_list({"a.pck", "maps/b c.pck", "c.pck", "d.pck"});
  f.run();
  EXPECT_EQ(f.requests("GET", MANIFEST_PATH), 1);
  EXPECT_EQ(per_file_checksum_gets(f), 0);
  EXPECT_EQ(f.requests("GET", "/client/" + EXE + ".md5"), 1);
  EXPECT_EQ(f.requests("HEAD", "/dat/c.pck"), 1);
  EXPECT_EQ(f.requests("HEAD", "/dat/d.pck"), 1);
  EXPECT_EQ(f.requests("HEAD", "/dat/a.pck"), 0);
  EXPECT_EQ(f.fault->count("/dat/unlisted.pck") + f.fault->count("/dat/unlisted.pck.md5"), 0);
  f.expect_in_order({{EXE + ": up to date", FeedColor::Good},
                     {"c.pck: update available", FeedColor::Notice},
                     {"d.pck: update available", FeedColor::Notice},
                     {"", FeedColor::Notice},
                     {"2 file(s) to download, 0.3 MB...", FeedColor::Notice},
                     {"", FeedColor::Good},
                     {"All done!", FeedColor::Good}});
  EXPECT_EQ(f.count_lines("  c.pck downloaded"), 1);
  EXPECT_EQ(f.count_lines("  d.pck downloaded"), 1);
  EXPECT_EQ(f.state().status, "Update complete!");
  EXPECT_EQ(f.run_done(), 1);
  f.expect_new("dat/c.pck");
  f.expect_new("dat/d.pck");
  EXPECT_EQ(checksum_log_lines(f), std::vector<std::string>{"Checksums: /dat/filelist.md5 covers 4 of 4 listed files"});
  expect_feed_silent_about_manifest(f);

  // Now everything is current: the check asks nothing about any single file.
  f.fault->clear_requests();
  f.run();
  EXPECT_EQ(f.requests("GET", MANIFEST_PATH), 1);
  EXPECT_EQ(per_file_requests(f), 0);
  f.expect_in_order({{"All data files up to date", FeedColor::Good}, {"No updates needed.", FeedColor::Good}});
  EXPECT_EQ(f.state().status, "Game is up to date!");
}

void manifest_absent(RunFixture& f) {
  open_log(f);
  f.current_exe();
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  f.serve_data("b.pck", "new b");
  f.local_data("b.pck", "old b");
  f.serve_list({"a.pck", "b.pck"});
  f.run();
  EXPECT_EQ(f.requests("GET", MANIFEST_PATH), 1);
  EXPECT_EQ(f.requests("GET", "/dat/a.pck.md5"), 1);
  EXPECT_EQ(f.requests("GET", "/dat/b.pck.md5"), 1);
  f.expect_in_order({{"b.pck: update available", FeedColor::Notice}, {"  b.pck downloaded", FeedColor::Good}, {"All done!", FeedColor::Good}});
  f.expect_new("dat/b.pck");
  EXPECT_EQ(checksum_log_lines(f),
            std::vector<std::string>{"Checksums: one request per file (/dat/filelist.md5: not found on server)"});
  expect_feed_silent_about_manifest(f);
}

// Listed files that the manifest misses ask for their own checksum; its lines for
// files that are not listed change nothing.
void manifest_partial(RunFixture& f) {
  open_log(f);
  f.current_exe();
  f.serve_data("a.pck", "new a");
  f.local_data("a.pck", "old a");
  f.serve_data("b.pck", "new b");
  f.local_data("b.pck", "old b");
  f.serve(MANIFEST_PATH, manifest_line("a.pck", md5_hex("new a")) + manifest_line("gone.pck", md5_hex("gone")));
  f.serve_list({"a.pck", "b.pck"});
  f.run();
  EXPECT_EQ(f.requests("GET", "/dat/a.pck.md5"), 0);
  EXPECT_EQ(f.requests("GET", "/dat/b.pck.md5"), 1);
  EXPECT_EQ(f.fault->count("/dat/gone.pck") + f.fault->count("/dat/gone.pck.md5"), 0);
  EXPECT_EQ(f.count_lines("  a.pck downloaded"), 1);
  EXPECT_EQ(f.count_lines("  b.pck downloaded"), 1);
  EXPECT_EQ(f.state().status, "Update complete!");
  f.expect_new("dat/a.pck");
  f.expect_new("dat/b.pck");
  EXPECT_EQ(checksum_log_lines(f), std::vector<std::string>{"Checksums: /dat/filelist.md5 covers 1 of 2 listed files"});
}

// A manifest older than the file on the server: the download is held to the manifest's
// digest and fails the way any mismatch does; the file's own ".md5" is not consulted.
// A manifest left behind by a publish costs one request: the file's own checksum text
// is asked once, matches the download, and wins.
void manifest_stale(RunFixture& f) {
  f.current_exe();
  f.serve_data("a.pck", pattern(2 * MIB, 4));
  f.local_data("a.pck", "old a");
  f.serve(MANIFEST_PATH, manifest_line("a.pck", md5_hex("last release's a")));
  f.serve_list({"a.pck"});
  f.run();
  EXPECT_EQ(f.requests("GET", "/dat/a.pck.md5"), 1);
  EXPECT_EQ(f.gets("/dat/a.pck").size(), 1u);
  EXPECT_EQ(f.count_prefix("  a.pck: checksum mismatch"), 0);
  f.expect_in_order({{"a.pck: update available", FeedColor::Notice},
                     {"  a.pck: the release's checksum manifest is out of date; its own checksum matches", FeedColor::Muted},
                     {"  a.pck downloaded", FeedColor::Good},
                     {"All done!", FeedColor::Good}});
  EXPECT_EQ(f.run_done(), 1);
  f.expect_new("dat/a.pck");
  // The cache vouches for the file with the digest it was accepted with: the next run,
  // with the manifest mended, has nothing to do.
  f.serve(MANIFEST_PATH, manifest_line("a.pck", md5_hex(pattern(2 * MIB, 4))));
  f.run();
  EXPECT_EQ(f.count_lines("All data files up to date"), 1);
}

// When the file's own checksum is no better, the download fails as before, and the
// second opinion was asked once only.
void manifest_and_checksum_stale(RunFixture& f) {
  f.current_exe();
  f.serve_data_with_md5("a.pck", pattern(2 * MIB, 4), md5_hex("the other a"));
  f.local_data("a.pck", "old a");
  f.serve(MANIFEST_PATH, manifest_line("a.pck", md5_hex("last release's a")));
  f.serve_list({"a.pck"});
  f.run();
  EXPECT_EQ(f.requests("GET", "/dat/a.pck.md5"), 1);
  EXPECT_EQ(f.gets("/dat/a.pck").size(), 5u);
  EXPECT_EQ(f.count_lines("  a.pck: checksum mismatch - retrying"), 4);
  f.expect_in_order({{"  a.pck: checksum mismatch", FeedColor::Bad}, {"  a.pck FAILED", FeedColor::Bad}});
  EXPECT_EQ(f.state().status, "Update finished with 1 problem");
  EXPECT_EQ(f.run_done(), 0);
  f.expect_old("dat/a.pck");
}

// Every way the manifest can be unusable: the run asks per file and the player sees
// what a server without a manifest shows.
void manifest_unusable(RunFixture& f) {
  open_log(f);
  f.current_exe();
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  f.serve_list({"a.pck"});
  const std::string good = manifest_line("a.pck", md5_hex("alpha"));
  std::string oversized = good + std::string(MANIFEST_LIMIT + 1 - good.size(), '\n');
  testsrv::FaultReply unannounced = testsrv::reply(200, oversized);
  unannounced.content_length = false;
  unannounced.keep_alive = false;
  struct Case {
    const char* what;
    testsrv::FaultReply answer;
    // How the log line may end. A body cut short may also arrive as a short answer
    // that claims to be complete, as Wine's client reports it.
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"garbage", testsrv::reply(200, std::string("PK\x03\x04\x14\x00\x00\x00", 8)),
       {"line 1 is not in md5sum's format)"}},
      {"an HTML page", testsrv::reply(200, "<html><body>moved</body></html>\n"),
       {"line 1 is not in md5sum's format)"}},
      {"a bad line after good ones", testsrv::reply(200, good + "\n" + md5_hex("x").substr(1) + "  b.pck\n"),
       {"line 3 is not in md5sum's format)"}},
      {"two digests for one name", testsrv::reply(200, good + manifest_line("a.pck", md5_hex("beta"))),
       {"line 2 gives a.pck a second, different digest)"}},
      {"announced as over 64 MiB", testsrv::reply(200, oversized), {"larger than 64 MiB)"}},
      {"over 64 MiB without a length", unannounced, {"larger than 64 MiB)"}},
      {"a server error", testsrv::reply(500), {"server answered HTTP 500)"}},
      {"a reset after one whole line", testsrv::reset_after(good + good, good.size()),
       {"could not reach server (", "answer cut short at " + std::to_string(good.size()) + " of " +
                                        std::to_string(2 * good.size()) + " bytes)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.fault->on(MANIFEST_PATH, c.answer);
    f.fault->clear_requests();
    size_t feed_before = f.feed().size();
    f.run();
    EXPECT_EQ(f.requests("GET", MANIFEST_PATH), 1);
    EXPECT_EQ(f.requests("GET", "/dat/a.pck.md5"), 1);
    std::vector<FeedLine> feed = f.feed();
    ASSERT_GE(feed.size(), feed_before + 1);
    EXPECT_EQ(feed.back().text, "No updates needed.");
    EXPECT_EQ(f.state().status, "Game is up to date!");
    std::vector<std::string> lines = checksum_log_lines(f);
    ASSERT_FALSE(lines.empty());
    const std::string head = "Checksums: one request per file (/dat/filelist.md5: ";
    EXPECT_EQ(lines.back().rfind(head, 0), 0u) << lines.back();
    std::string tail = lines.back().substr(head.size());
    bool expected = false;
    for (const std::string& reason : c.reasons)
      expected = expected || (reason.back() == '(' ? tail.rfind(reason, 0) == 0 : tail == reason);
    EXPECT_TRUE(expected) << lines.back();
  }
  EXPECT_EQ(checksum_log_lines(f).size(), std::size(cases));
  expect_feed_silent_about_manifest(f);
}

// Names with blanks, non-ASCII letters and a backslash, as md5sum escapes it, match
// the listed paths: the listed "sub\x.pck" is the file md5sum calls "sub\\x.pck".
void manifest_names(RunFixture& f) {
  f.current_exe();
  f.serve_data("maps/b c.pck", pattern(4000, 5));
  f.serve_data(UNICODE_NAME, "unicode");
  f.serve("/dat/sub\\x.pck", "behind a backslash");
  f.new_files["dat/sub/x.pck"] = "behind a backslash";
  f.serve(MANIFEST_PATH, manifest_line("maps/b c.pck", md5_hex(pattern(4000, 5))) +
                             manifest_line(UNICODE_NAME, md5_hex("unicode")) +
                             manifest_line("sub\\x.pck", md5_hex("behind a backslash")));
  f.serve_list({"maps/b c.pck", UNICODE_NAME, "sub\\x.pck"});
  f.run();
  EXPECT_EQ(per_file_checksum_gets(f), 0);
  EXPECT_EQ(f.count_lines("  maps/b c.pck downloaded"), 1);
  EXPECT_EQ(f.count_lines("  " + UNICODE_NAME + " downloaded"), 1);
  EXPECT_EQ(f.count_lines("  sub\\x.pck downloaded"), 1);
  EXPECT_EQ(f.state().status, "Update complete!");
  f.expect_new("dat/maps/b c.pck");
  f.expect_new("dat/" + UNICODE_NAME);
  f.expect_new("dat/sub/x.pck");
}

// The window closes while the manifest trickles in (8 bytes a second, so the whole text
// would take 7 s): the run stops with the next bytes, asks for no file's checksum and
// reports nothing.
void cancelled_during_manifest(RunFixture& f) {
  open_log(f);
  f.current_exe();
  f.serve_data("a.pck", "new a");
  f.local_data("a.pck", "old a");
  f.fault->on(MANIFEST_PATH, testsrv::trickle(manifest_line("a.pck", md5_hex("new a")), 8, 1000));
  f.serve_list({"a.pck"});
  start_update(f.context, *f.responder);
  uint64_t give_up = plat::tick_ms() + 60000;
  while (f.requests("GET", MANIFEST_PATH) == 0 && plat::tick_ms() < give_up) plat::sleep_ms(20);
  ASSERT_EQ(f.requests("GET", MANIFEST_PATH), 1);
  // Wine's WinHttpReadData returns only once its buffer is full or the body has ended,
  // so there the cancel is seen when the whole text is in.
  stop_worker(testsrv::running_under_wine() ? 30000 : 4000);
  EXPECT_FALSE(worker_running());
  EXPECT_EQ(per_file_requests(f), 0);
  EXPECT_EQ(f.count_lines("All data files up to date"), 0);
  EXPECT_EQ(f.count_prefix("a.pck"), 0);
  plat::sleep_ms(200);
  EXPECT_EQ(f.responder->count(plat::MSG_RUN_DONE), 0);
  f.expect_old("dat/a.pck");
}

const Scenario SCENARIOS[] = {
    {"Used", ServerKind::Fault, manifest_used},
    {"Absent", ServerKind::Fault, manifest_absent},
    {"Partial", ServerKind::Fault, manifest_partial},
    {"Stale", ServerKind::Fault, manifest_stale},
    {"StaleAndItsChecksumToo", ServerKind::Fault, manifest_and_checksum_stale},
    {"Unusable", ServerKind::Fault, manifest_unusable},
    {"Names", ServerKind::Fault, manifest_names},
    {"CancelledDuringManifest", ServerKind::Fault, cancelled_during_manifest},
};

TEST_P(ManifestRun, Scenario) { GetParam().body(*this); }

INSTANTIATE_TEST_SUITE_P(Manifest, ManifestRun, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

}  // namespace
