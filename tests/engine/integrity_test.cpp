// Whole runs that try to make the updater put anything but the studio's bytes on the
// disk: one file listed in several spellings, leftovers of every kind against servers
// that serve ranges and servers that ignore them, links planted where it writes, and
// check-only runs that must tell the truth. Each row ends with the fixture's invariants
// (old or new content everywhere, the cache vouching only for true digests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/strings.h"
#include "engine/checksum_manifest.h"
#include "engine/download.h"
#include "engine/session_log.h"
#include "plat/files.h"
#include "plat/http.h"
#include "run_fixture.h"
#include "support/platform_support.h"

using namespace core;
using namespace engine;

// The same fixture under its own name, so that its rows stay apart from the run table's.
class IntegrityRun : public RunFixture {};

namespace {

const std::string BODY = pattern(3 * MIB, 61);

std::string mb(uint64_t bytes) { return string_printf("%.1f", static_cast<double>(bytes) / MIB); }

// GET requests for data files (not lists, not checksum texts).
int data_gets(RunFixture& f) {
  int n = 0;
  for (const testsrv::RecordedRequest& r : f.fault->requests()) {
    bool data = r.path.rfind("/dat/", 0) == 0 && !ends_with(r.path, ".md5") && !ends_with(r.path, ".txt");
    n += r.method == "GET" && data;
  }
  return n;
}

// ---- one file, several spellings ----

struct Spelling {
  const char* name;
  std::vector<std::string> lines;
  bool windows_only;  // one file only where names follow Windows rules
};

const Spelling SPELLINGS[] = {
    {"DotFolderInFront", {"maps/big.pck", "./maps/big.pck"}, false},
    {"DotFolderInside", {"maps/big.pck", "maps/./big.pck"}, false},
    {"DoubledSeparator", {"maps/big.pck", "maps//big.pck"}, false},
    {"Backslash", {"maps/big.pck", "maps\\big.pck"}, false},
    // The spellings with an empty or "." name are refused lines; the file is still fetched once.
    {"AllAtOnce", {"maps\\big.pck", "./maps/big.pck", "maps//./big.pck", "maps\\.\\big.pck"}, false},
    {"LetterCase", {"maps/big.pck", "MAPS/Big.PCK"}, true},
    {"TrailingDotsAndBlanks", {"maps/big.pck", "maps. /big.pck.."}, true},
};

// Two jobs for one file wrote one ".tmp" at once: the file ended twice its size and the
// cache vouched for it. One job now, and the disk holds the server's bytes.
template <size_t I>
void one_file_in_several_spellings(RunFixture& f) {
  const Spelling& s = SPELLINGS[I];
  if (s.windows_only && !WINDOWS_NAMES) GTEST_SKIP() << "Linux names keep their letter case and dots: two files";
  f.current_exe();
  f.serve_data("maps/big.pck", BODY);
  for (const std::string& line : s.lines) {
    f.serve("/dat/" + line, BODY);
    f.serve("/dat/" + line + ".md5", md5_hex(BODY) + "\n");
  }
  f.local_data("maps/big.pck", "old big");
  f.serve_list(s.lines);
  f.run();
  f.expect_in_order({{"", FeedColor::Notice}, {"1 file(s) to download, " + mb(BODY.size()) + " MB...", FeedColor::Notice}});
  EXPECT_EQ(data_gets(f), 1);
  EXPECT_EQ(f.count_prefix("  could not replace"), 0);
  EXPECT_EQ(f.state().status, "Update complete!");
  f.expect_new("dat/maps/big.pck");
  EXPECT_EQ(md5_hex(read_file(f.local_path("dat/maps/big.pck"))), md5_hex(BODY));
}

// ---- leftovers of an earlier run ----

enum class Leftover { None, ShortPrefix, ShortForeign, WholeRight, WholeWrong, Link, Folder };

struct LeftoverCase {
  const char* name;
  Leftover kind;
  bool honours_ranges;
  size_t gets;
  std::vector<std::string> bad_lines;  // besides " FAILED"
  std::vector<uint32_t> waits;
  bool downloaded;
};

const std::string TMP = "dat/big.pck.tmp";

std::vector<std::string> folder_line(const RunFixture& f) {
  return {"  cannot write " + join_path(f.context.data_dir, "big.pck") + ".tmp: a folder is in the way"};
}

const LeftoverCase LEFTOVERS[] = {
    {"NoneRanges", Leftover::None, true, 1, {}, {}, true},
    {"NoneIgnored", Leftover::None, false, 1, {}, {}, true},
    {"ShortPrefixRanges", Leftover::ShortPrefix, true, 1, {}, {}, true},
    // The server refuses to continue: the file comes whole at once, nothing failed.
    {"ShortPrefixIgnored", Leftover::ShortPrefix, false, 2, {}, {}, true},
    {"ShortForeignRanges", Leftover::ShortForeign, true, 2, {"  big.pck: checksum mismatch - retrying"}, {4000}, true},
    {"ShortForeignIgnored", Leftover::ShortForeign, false, 2, {}, {}, true},
    {"WholeRightRanges", Leftover::WholeRight, true, 0, {}, {}, true},
    {"WholeRightIgnored", Leftover::WholeRight, false, 0, {}, {}, true},
    {"WholeWrongRanges", Leftover::WholeWrong, true, 1, {}, {}, true},
    {"WholeWrongIgnored", Leftover::WholeWrong, false, 1, {}, {}, true},
    {"LinkRanges", Leftover::Link, true, 1, {}, {}, true},
    {"LinkIgnored", Leftover::Link, false, 1, {}, {}, true},
    {"FolderRanges", Leftover::Folder, true, 0, {"folder"}, {}, false},
    {"FolderIgnored", Leftover::Folder, false, 0, {"folder"}, {}, false},
};

template <size_t I>
void leftover_of_an_earlier_run(RunFixture& f) {
  const LeftoverCase& c = LEFTOVERS[I];
  f.current_exe();
  f.serve_data("big.pck", BODY);
  testsrv::FaultReply answer = testsrv::file_reply(BODY);
  answer.honour_range = c.honours_ranges;
  f.fault->on("/dat/big.pck", answer);
  f.local_data("big.pck", "old big");
  const std::string outside = f.scratch.file("outside.bin");
  ASSERT_TRUE(write_file(outside, "somebody else's file"));
  switch (c.kind) {
    case Leftover::None:
      break;
    case Leftover::ShortPrefix:
      f.local_file(TMP, BODY.substr(0, MIB));
      break;
    case Leftover::ShortForeign:
      f.local_file(TMP, pattern(MIB, 62));
      break;
    case Leftover::WholeRight:
      f.local_file(TMP, BODY);
      break;
    case Leftover::WholeWrong:
      f.local_file(TMP, pattern(BODY.size(), 63));
      break;
    case Leftover::Link:
      if (!make_symlink(outside, f.local_path(TMP))) GTEST_SKIP() << "this system makes no symbolic links here";
      break;
    case Leftover::Folder:
      f.local_file(TMP + "/inside", "a folder's file");
      break;
  }
  f.old_files.erase(TMP);
  f.serve_list({"big.pck"});
  f.run();

  EXPECT_EQ(f.gets("/dat/big.pck").size(), c.gets);
  std::vector<std::string> bad;
  for (const FeedLine& line : f.feed())
    if (line.color == FeedColor::Bad && !line.text.empty() && !ends_with(line.text, " FAILED") &&
        line.text.find("Some files were not updated") == std::string::npos)
      bad.push_back(line.text);
  std::vector<std::string> want = c.bad_lines;
  if (!want.empty() && want[0] == "folder") want = folder_line(f);
  EXPECT_EQ(bad, want);
  EXPECT_EQ(retry_waits(), c.waits);
  EXPECT_EQ(read_file(outside), "somebody else's file") << "written through the planted link";
  EXPECT_EQ(f.count_lines("  using already-downloaded big.pck"), c.kind == Leftover::WholeRight ? 1 : 0);
  if (c.downloaded) {
    EXPECT_EQ(f.state().status, "Update complete!");
    f.expect_new("dat/big.pck");
    EXPECT_FALSE(is_link(f.local_path("dat/big.pck")));
    EXPECT_FALSE(plat::file_exists(f.local_path(TMP)));
  } else {
    EXPECT_EQ(f.state().status, "Update finished with 1 problem");
    f.expect_old("dat/big.pck");
  }
}

// ---- links and second names planted where the updater writes ----

// The MD5 cache's and the session log's own files, and a download's temporary file
// that is a second name of a file outside: each is made anew, and the outside files
// keep their bytes.
void planted_names_are_never_written_through(RunFixture& f) {
  const std::string cache_target = f.scratch.file("cache-target");
  const std::string log_target = f.scratch.file("log-target");
  const std::string hard_target = f.scratch.file("hard-target");
  for (const std::string& path : {cache_target, log_target, hard_target}) ASSERT_TRUE(write_file(path, "keep me"));
  ASSERT_TRUE(plat::make_dir(f.context.data_dir));
  if (!make_symlink(cache_target, join_path(f.context.data_dir, ".fnh_md5cache.tmp")) ||
      !make_symlink(log_target, join_path(f.context.game_dir, SESSION_LOG_NAME)))
    GTEST_SKIP() << "this system makes no symbolic links here";
  if (!make_hard_link(hard_target, f.local_path("dat/a.pck.tmp"))) GTEST_SKIP() << "no hard links here";
  f.current_exe();
  f.serve_data("a.pck", BODY.substr(0, 200000));
  f.serve_list({"a.pck"});
  open_session_log(f.context);
  f.allow_extra(SESSION_LOG_NAME);
  // The planted link is kept as the previous log: moved, never followed.
  f.allow_extra(PREVIOUS_SESSION_LOG_NAME);
  f.run();
  close_session_log();
  EXPECT_EQ(f.state().status, "Update complete!");
  f.expect_new("dat/a.pck");
  for (const std::string& path : {cache_target, log_target, hard_target})
    EXPECT_EQ(read_file(path), "keep me") << path << " was written through";
  EXPECT_FALSE(is_link(join_path(f.context.game_dir, SESSION_LOG_NAME)));
  EXPECT_NE(read_file(join_path(f.context.game_dir, SESSION_LOG_NAME)).find("a.pck downloaded"), std::string::npos);
  EXPECT_FALSE(is_link(join_path(f.context.data_dir, ".fnh_md5cache")));
}

// ---- leftovers that are of no use any more ----

// A partial download of a file that is current by now, one of a file a later release
// dropped, and the self-update's of an updater that is current: all go. A listed name
// ending in ".tmp" stays, and a link to a folder outside is not followed.
void useless_leftovers_are_removed(RunFixture& f) {
  const std::string updater = "the running updater";
  f.local_file(UPDATER_EXE_NAME, updater);
  f.serve_updater(updater);
  f.current_exe();
  f.local_file(std::string(GAME_EXE_NAME) + ".tmp", "the game, vers");
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  f.local_file("dat/a.pck.tmp", "alp");
  f.serve_data("notes.tmp", "listed on purpose");
  f.local_data("notes.tmp", "listed on purpose");
  f.local_file("dat/gone.pck.tmp", "a file the release dropped");
  f.local_file("dat/sub/old.pck.tmp", "another one");
  f.local_file(std::string(UPDATER_EXE_NAME) + ".new.tmp", "a cancelled self-update");
  const std::string elsewhere = f.scratch.file("elsewhere");
  ASSERT_TRUE(plat::make_dir(elsewhere));
  ASSERT_TRUE(write_file(join_path(elsewhere, "x.tmp"), "not the updater's"));
  bool linked = make_symlink(elsewhere, f.local_path("dat/linked"), true);
  f.serve_list({"a.pck", "notes.tmp"});
  // The folder's invariant takes every ".tmp" for a download's; this one is a data file.
  f.allow_tmp("dat/notes");
  f.new_files["dat/notes"] = "listed on purpose";
  for (const std::string& rel : {std::string(GAME_EXE_NAME) + ".tmp", std::string("dat/a.pck.tmp"),
                                 std::string("dat/gone.pck.tmp"), std::string("dat/sub/old.pck.tmp"),
                                 std::string(UPDATER_EXE_NAME) + ".new.tmp"})
    f.old_files.erase(rel);
  f.run();
  EXPECT_EQ(f.state().status, "Game is up to date!");
  for (const std::string& rel : {std::string(GAME_EXE_NAME) + ".tmp", std::string("dat/a.pck.tmp"),
                                 std::string("dat/gone.pck.tmp"), std::string("dat/sub/old.pck.tmp"),
                                 std::string(UPDATER_EXE_NAME) + ".new.tmp"})
    EXPECT_FALSE(plat::file_exists(f.local_path(rel))) << rel << " stayed";
  f.expect_old("dat/notes.tmp");
  EXPECT_EQ(read_file(join_path(elsewhere, "x.tmp")), "not the updater's");
  if (linked) plat::remove_file(f.local_path("dat/linked"));
  f.new_files.erase(UPDATER_EXE_NAME);
}

// A check-only run removes nothing.
void check_only_removes_no_leftover(RunFixture& f) {
  f.context.options.check_only = true;
  f.current_exe();
  f.serve_data("a.pck", "alpha");
  f.local_data("a.pck", "alpha");
  f.local_file("dat/a.pck.tmp", "alp");
  f.local_file("dat/gone.pck.tmp", "a file the release dropped");
  f.serve_list({"a.pck"});
  f.run();
  EXPECT_EQ(f.state().status, "Game is up to date!");
  for (const char* rel : {"dat/a.pck.tmp", "dat/gone.pck.tmp"}) {
    EXPECT_EQ(read_file(f.local_path(rel)), f.old_files[rel]) << rel;
    // Checked: the folder's invariant allows no temporary file of a current one.
    plat::remove_file(f.local_path(rel));
    f.old_files.erase(rel);
  }
}

// ---- check-only runs ----

enum class Differs { Updater, Data, Both, Nothing };

struct CheckOnlyCase {
  const char* name;
  Differs differs;
  const char* status;
  int run_done;
};

const std::string NEWER_UPDATER = "an updater FNH_UPDATER_VERSION=2.3.0; newer";
const std::string UPDATER_LINE = std::string(UPDATER_EXE_NAME) +
                                 ": the server's updater differs from this one (its version is known only once it "
                                 "is downloaded)";

const CheckOnlyCase CHECK_ONLY[] = {
    {"UpdaterDiffers", Differs::Updater, "1 update available, 0.0 MB (check only)", 0},
    {"DataDiffers", Differs::Data, "1 update available, 1.0 MB (check only)", 0},
    {"BothDiffer", Differs::Both, "2 updates available, 1.0 MB (check only)", 0},
    {"NothingDiffers", Differs::Nothing, "Game is up to date!", 1},
};

// "--check-only --launch" starts the game only when nothing at all differs.
template <size_t I>
void check_only_tells_what_differs(RunFixture& f) {
  const CheckOnlyCase& c = CHECK_ONLY[I];
  f.context.options.check_only = true;
  bool updater = c.differs == Differs::Updater || c.differs == Differs::Both;
  bool data = c.differs == Differs::Data || c.differs == Differs::Both;
  f.local_file(UPDATER_EXE_NAME, "the running updater");
  f.serve_updater(updater ? NEWER_UPDATER : "the running updater");
  f.new_files.erase(UPDATER_EXE_NAME);
  f.current_exe();
  f.serve_data("a.pck", pattern(MIB, 64));
  f.local_data("a.pck", data ? "old a" : pattern(MIB, 64));
  f.serve_list({"a.pck"});
  f.run();
  SharedState s = f.state();
  EXPECT_EQ(s.status, c.status);
  EXPECT_EQ(f.run_done(), c.run_done);
  EXPECT_EQ(f.count_lines(UPDATER_LINE), updater ? 1 : 0);
  EXPECT_EQ(f.count_lines("No updates needed."), c.differs == Differs::Nothing ? 1 : 0);
  EXPECT_EQ(f.count_lines("Check only: nothing was downloaded."), c.differs == Differs::Nothing ? 0 : 1);
  EXPECT_EQ(f.requests("GET", std::string("/client/") + UPDATER_EXE_NAME), 0);
  EXPECT_EQ(data_gets(f), 0);
  f.expect_old(UPDATER_EXE_NAME);
  f.expect_old("dat/a.pck");
}

// ---- texts from editors that write a byte-order mark ----

void byte_order_marks(RunFixture& f) {
  const std::string bom = "\xEF\xBB\xBF";
  f.current_exe();
  f.serve_data("maps/big.pck", "big");
  f.serve_data("b.pck", "bee");
  f.serve("/dat/b.pck.md5", bom + md5_hex("bee") + "  b.pck\n");
  f.serve(MANIFEST_PATH, bom + md5_hex("big") + "  maps/big.pck\n");
  f.serve("/dat/filelist.txt", bom + "maps/big.pck\r\nb.pck\r\n");
  f.run();
  EXPECT_EQ(f.count_prefix(bom), 0);
  EXPECT_EQ(f.requests("GET", "/dat/maps/big.pck.md5"), 0) << "the manifest was not used";
  EXPECT_EQ(f.state().status, "Update complete!");
  f.expect_new("dat/maps/big.pck");
  f.expect_new("dat/b.pck");
}

// ---- names Windows opens as devices ----

// Opened as files, COM1 hung the run until it was killed.
void device_names_are_skipped(RunFixture& f) {
  if (!WINDOWS_NAMES) GTEST_SKIP() << "device names are ordinary file names off Windows";
  f.current_exe();
  f.serve_data("ok.pck", "fine");
  const std::vector<std::string> devices = {"COM1", "CON", "maps/nul.pck", "aux .txt", "Lpt\xC2\xB9", "conin$"};
  std::vector<std::string> list = devices;
  list.push_back("ok.pck");
  f.serve_list(list);
  f.run();
  EXPECT_EQ(f.state().status, "Update complete!");
  for (const std::string& name : devices) {
    EXPECT_EQ(f.count_prefix(name), 0) << name;
    EXPECT_EQ(f.requests("GET", "/dat/" + name + ".md5"), 0) << name;
  }
  f.expect_new("dat/ok.pck");
}

// ---- the speed of a download that goes on from a leftover ----

// The kept bytes are done but arrived in no time: only the received ones are speed.
void kept_bytes_are_no_speed(RunFixture& f) {
  f.serve_data("big.pck", BODY);
  f.local_file(TMP, BODY.substr(0, 2 * MIB));
  f.old_files.erase(TMP);
  plat::SessionPtr session = plat::connect_session(f.host, f.context.stop);
  ASSERT_TRUE(session);
  std::atomic<uint64_t> done{0}, arrived{0};
  DownloadRequest request;
  request.url_path = "/dat/big.pck";
  request.local_path = f.local_path("dat/big.pck");
  request.expected_md5 = md5_hex(BODY);
  request.name = "big.pck";
  request.counter = &done;
  request.arrived = &arrived;
  request.size = BODY.size();
  std::string verified;
  ASSERT_TRUE(download_file(*session, f.context, request, &verified));
  EXPECT_EQ(verified, md5_hex(BODY));
  EXPECT_EQ(done.load(), BODY.size());
  EXPECT_EQ(arrived.load(), BODY.size() - 2 * MIB);
  f.expect_new("dat/big.pck");
}

const Scenario SCENARIOS[] = {
    {"SpellingDotFolderInFront", ServerKind::Fault, one_file_in_several_spellings<0>},
    {"SpellingDotFolderInside", ServerKind::Fault, one_file_in_several_spellings<1>},
    {"SpellingDoubledSeparator", ServerKind::Fault, one_file_in_several_spellings<2>},
    {"SpellingBackslash", ServerKind::Fault, one_file_in_several_spellings<3>},
    {"SpellingAllAtOnce", ServerKind::Fault, one_file_in_several_spellings<4>},
    {"SpellingLetterCase", ServerKind::Fault, one_file_in_several_spellings<5>},
    {"SpellingTrailingDotsAndBlanks", ServerKind::Fault, one_file_in_several_spellings<6>},
    {"LeftoverNoneRanges", ServerKind::Fault, leftover_of_an_earlier_run<0>},
    {"LeftoverNoneIgnored", ServerKind::Fault, leftover_of_an_earlier_run<1>},
    {"LeftoverShortPrefixRanges", ServerKind::Fault, leftover_of_an_earlier_run<2>},
    {"LeftoverShortPrefixIgnored", ServerKind::Fault, leftover_of_an_earlier_run<3>},
    {"LeftoverShortForeignRanges", ServerKind::Fault, leftover_of_an_earlier_run<4>},
    {"LeftoverShortForeignIgnored", ServerKind::Fault, leftover_of_an_earlier_run<5>},
    {"LeftoverWholeRightRanges", ServerKind::Fault, leftover_of_an_earlier_run<6>},
    {"LeftoverWholeRightIgnored", ServerKind::Fault, leftover_of_an_earlier_run<7>},
    {"LeftoverWholeWrongRanges", ServerKind::Fault, leftover_of_an_earlier_run<8>},
    {"LeftoverWholeWrongIgnored", ServerKind::Fault, leftover_of_an_earlier_run<9>},
    {"LeftoverLinkRanges", ServerKind::Fault, leftover_of_an_earlier_run<10>},
    {"LeftoverLinkIgnored", ServerKind::Fault, leftover_of_an_earlier_run<11>},
    {"LeftoverFolderRanges", ServerKind::Fault, leftover_of_an_earlier_run<12>},
    {"LeftoverFolderIgnored", ServerKind::Fault, leftover_of_an_earlier_run<13>},
    {"PlantedNamesNeverWrittenThrough", ServerKind::Fault, planted_names_are_never_written_through},
    {"UselessLeftoversRemoved", ServerKind::Fault, useless_leftovers_are_removed},
    {"CheckOnlyRemovesNoLeftover", ServerKind::Fault, check_only_removes_no_leftover},
    {"CheckOnlyUpdaterDiffers", ServerKind::Fault, check_only_tells_what_differs<0>},
    {"CheckOnlyDataDiffers", ServerKind::Fault, check_only_tells_what_differs<1>},
    {"CheckOnlyBothDiffer", ServerKind::Fault, check_only_tells_what_differs<2>},
    {"CheckOnlyNothingDiffers", ServerKind::Fault, check_only_tells_what_differs<3>},
    {"ByteOrderMarks", ServerKind::Fault, byte_order_marks},
    {"DeviceNamesSkipped", ServerKind::Fault, device_names_are_skipped},
    {"KeptBytesAreNoSpeed", ServerKind::Fault, kept_bytes_are_no_speed},
};

static_assert(std::size(SPELLINGS) == 7 && std::size(LEFTOVERS) == 14 && std::size(CHECK_ONLY) == 4,
              "every row of the tables has its scenario");

}  // namespace

TEST_P(IntegrityRun, Scenario) { GetParam().body(*this); }

INSTANTIATE_TEST_SUITE_P(Integrity, IntegrityRun, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });
