// The console run's progress line and its JSON stream, as texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/console_progress.h"
#include "app/json_stream.h"
#include "core/log.h"

using namespace core;

namespace {

TEST(ConsoleProgressLine, StatusAndDetailCutToTheTerminal) {
  struct Case {
    const char* status;
    const char* detail;
    int32_t percent;
    size_t columns;
    std::string expected;
  };
  const Case cases[] = {
      {"Connecting...", "", 2, 0, "[  2%] Connecting..."},
      {"Downloading 3 files at once  (2 of 7 done)", "12.4 / 48.0 MB", 45, 0,
       "[ 45%] Downloading 3 files at once  (2 of 7 done)  12.4 / 48.0 MB"},
      // One column is left free: a line that fills the terminal would wrap.
      {"Downloading 3 files at once", "", 100, 20, "[100%] Downloading "},
      {"Checking data files...", "", 10, 80, "[ 10%] Checking data files..."},
      // Characters, not bytes: the middle dot is two bytes and one column, never cut in two.
      {"S", "2.0 MB/s  \xC2\xB7  ~17s left", 5, 22, "[  5%] S  2.0 MB/s  \xC2\xB7"},
      {"S", "2.0 MB/s  \xC2\xB7  ~17s left", 5, 21, "[  5%] S  2.0 MB/s  "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::console_progress_line(c.status, c.detail, c.percent, c.columns), c.expected) << c.columns;
}

// On a terminal the progress line stays below the feed: a feed line takes its place and
// the line follows again; a shorter line blanks what the longer one left.
TEST(ConsoleProgressLine, FeedLinesPrintAboveTheLineInPlace) {
  echo_to_console(true);
  ::testing::internal::CaptureStdout();
  show_progress_in_place("[ 10%] Checking");
  log_line("a.pck: update available", FeedColor::Notice);
  show_progress_in_place("[ 50%] Down");
  show_progress_in_place(std::string());
  const std::string out = ::testing::internal::GetCapturedStdout();
  echo_to_console(false);
  const std::string first = "[ 10%] Checking";  // 15 columns
  const std::string expected = "\r" + first +                                      // shown
                               "\r" + std::string(15, ' ') + "\r" +                // erased for the feed line
                               "a.pck: update available\n" + "\r" + first +        // the line again
                               "\r[ 50%] Down" + std::string(4, ' ') + std::string(4, '\b') +  // shorter
                               "\r" + std::string(11, ' ') + std::string(11, '\b') + "\r";    // erased
  EXPECT_EQ(out, expected);
}

TEST(JsonStream, EachObjectIsOneLineWithItsFields) {
  using nlohmann::json;
  RunCounts counts{"downloading", 2, 7, 13002342, 50331648, 2097152.0, 17.8};
  const std::string progress = app::json_progress("Downloading 3 files at once  (2 of 7 done)", "12.4 / 48.0 MB", 25, counts);
  ASSERT_EQ(progress.back(), '\n');
  EXPECT_EQ(progress.find('\n'), progress.size() - 1);
  const json p = json::parse(progress);
  EXPECT_EQ(p["event"], "progress");
  EXPECT_EQ(p["phase"], "downloading");
  EXPECT_EQ(p["percent"], 25);
  EXPECT_EQ(p["files_done"], 2);
  EXPECT_EQ(p["files_total"], 7);
  EXPECT_EQ(p["bytes_done"], 13002342);
  EXPECT_EQ(p["bytes_total"], 50331648);
  EXPECT_EQ(p["bytes_per_second"], 2097152);
  EXPECT_EQ(p["seconds_left"], 18);
  EXPECT_TRUE(json::parse(app::json_progress("Connecting...", "", 2, RunCounts{}))["seconds_left"].is_null());

  // Quotes, line feeds and bytes that are no UTF-8 (a name from the server) stay one valid line.
  const std::string line = app::json_line("  \"x\"\nmaps/\xFF.pck: failed", FeedColor::Bad);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const json l = json::parse(line);
  EXPECT_EQ(l["kind"], "bad");
  EXPECT_EQ(l["text"], "  \"x\"\nmaps/\xEF\xBF\xBD.pck: failed");

  const json e = json::parse(app::json_end("updates_available", 4, std::string()));
  EXPECT_EQ(e["result"], "updates_available");
  EXPECT_EQ(e["exit_code"], 4);
  EXPECT_TRUE(e.contains("notes"));
  EXPECT_TRUE(e["notes"].is_null());
  EXPECT_EQ(json::parse(app::json_end("succeeded", 0, "Harbour map fixed"))["notes"], "Harbour map fixed");
  EXPECT_EQ(json::parse(app::json_start("/srv/fern"))["game_dir"], "/srv/fern");
}

}  // namespace
