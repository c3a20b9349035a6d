/*
 * Feeds hand-built entries to report_entry and compares the outcome, text and colour of the feed
 * line, with no server involved. A second test steps the shared counter of checked files and reads
 * the progress value and detail text that check_progress derives from it. Both work on
 * process-wide state, which is why the feed is emptied before each case.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "engine/file_list.h"
#include "engine/local_check.h"
#include "plat/tls.h"
#include "support/game_folder.h"
#include "support/platform_support.h"

using namespace core;
using namespace engine;

namespace {

const std::string MD5_A = "0123456789abcdef0123456789abcdef";

// Sets the fields directly, so it can also build combinations that a real check would hardly leave
// behind, such as a digest on an entry that was never checked.
FileEntry entry_with(bool checked, plat::Net net, int32_t code, std::string md5, bool needs, bool newer,
                     uint32_t secure_flags = 0) {
  FileEntry e;
  e.path = "maps/a.pck";
  e.checked = checked;
  e.md5 = {net, code, secure_flags};
  e.server_md5 = std::move(md5);
  e.needs_update = needs;
  e.local_newer = newer;
  return e;
}

// The order of the tests in report_entry matters. An unchecked entry is a problem even with a
// digest and needs_update set, and a newer local build wins over a plain update. A missing
// checksum reads "no checksum on server" when checked, but "not found on server" when not.
TEST(ReportEntry, ClassifiesByTheFirstMatchingRow) {
  GameFolder folder;
  using plat::Net;
  struct Case {
    FileEntry entry;
    CheckOutcome outcome;
    std::string line;  // empty: no line
    FeedColor color;
  };
  // Taken from fetch_error_text, so these rows check that its text is passed on, not how it is
  // worded.
  const std::string never_reached = "maps/a.pck: " + plat::fetch_error_text({Net::Error, 0});
  const std::string timed_out = "maps/a.pck: " + plat::fetch_error_text({Net::Error, 12002});
  const std::vector<Case> cases = {
      {entry_with(true, Net::Ok, 0, MD5_A, false, false), CheckOutcome::UpToDate, "", FeedColor{}},
      {entry_with(true, Net::Ok, 0, MD5_A, true, false), CheckOutcome::NeedsUpdate,
       "maps/a.pck: update available", FeedColor::Notice},
      {entry_with(true, Net::Ok, 0, MD5_A, true, true), CheckOutcome::KeptLocal,
       "maps/a.pck: your local build is newer than the server's - kept", FeedColor::Notice},
      {entry_with(true, Net::NotFound, 0, "", false, false), CheckOutcome::Problem,
       "maps/a.pck: no checksum on server - skipped", FeedColor::Bad},
      // A 40-character first token, or an empty text.
      {entry_with(true, Net::Ok, 0, MD5_A + "01234567", false, false), CheckOutcome::Problem,
       "maps/a.pck: no checksum on server - skipped", FeedColor::Bad},
      {entry_with(true, Net::Ok, 0, "", false, false), CheckOutcome::Problem,
       "maps/a.pck: no checksum on server - skipped", FeedColor::Bad},
      {entry_with(true, Net::HttpStatus, 500, "", false, false), CheckOutcome::Problem,
       "maps/a.pck: server answered HTTP 500", FeedColor::Bad},
      {entry_with(true, Net::Error, 12002, "", false, false), CheckOutcome::Problem, timed_out, FeedColor::Bad},
      // The reasons of a failed TLS check come with the entry from the worker that met them.
      {entry_with(true, Net::Error, 12175, "", false, false, plat::DateInvalid), CheckOutcome::Problem,
       coded("maps/a.pck: could not reach server (secure connection failed", 12175) + ": certificate date invalid (check the "
       "PC's clock))",
       FeedColor::Bad},
      // Never reached by a task: the start values give the network-failure text,
      // even when a digest is somehow present.
      {entry_with(false, Net::Error, 0, "", false, false), CheckOutcome::Problem, never_reached, FeedColor::Bad},
      {entry_with(false, Net::Error, 0, MD5_A, true, false), CheckOutcome::Problem, never_reached, FeedColor::Bad},
      {entry_with(false, Net::NotFound, 0, "", false, false), CheckOutcome::Problem,
       "maps/a.pck: not found on server", FeedColor::Bad},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    clear_feed();
    EXPECT_EQ(report_entry(cases[i].entry), cases[i].outcome);
    std::vector<FeedLine> lines = feed();
    // An up-to-date file must add nothing to the feed.
    if (cases[i].line.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text, cases[i].line);
      EXPECT_EQ(lines[0].color, cases[i].color);
    }
  }
}

TEST(CheckProgress, MovesFromTenToThirty) {
  GameFolder folder;
  std::atomic<uint64_t> checked{0};
  // The check fills the span from 10 to 30, rounded down: 1 of 3 gives 10 + 20/3 = 16.67, shown as
  // 16, and 2 of 3 gives 23.33, shown as 23.
  const int32_t expected[] = {10, 16, 23, 30};
  for (uint64_t n = 0; n <= 3; ++n) {
    checked = n;
    check_progress(checked, 3);
    EXPECT_EQ(progress_value(), expected[n]);
    EXPECT_EQ(detail_text(), "Checked " + std::to_string(n) + " of 3 files");
  }
}

}  // namespace
