#include <gtest/gtest.h>

#include <regex>

#include "app/startup.h"
#include "core/log.h"
#include "core/options.h"
#include "support/temp_dir.h"

namespace {

struct LogTest : ::testing::Test {
  void SetUp() override {
    options = Options{};
    shared_state.feed.clear();
    parse_arguments({"--gamedir", dir.path}, "x");
    open_session_log();
    ASSERT_NE(log_file, nullptr);
  }
  void TearDown() override {
    close_session_log();
    options = Options{};
  }
  std::string log_text() {
    close_session_log();
    return read_file(dir.file(SESSION_LOG_NAME));
  }
  TempDir dir;
};

TEST_F(LogTest, HeaderThenTimeStampedLinesWithoutBlankOnes) {
  log_line("\nAll done!", Good);
  log_line("\n", Muted);
  log_line("two\nparts", Notice);

  ASSERT_EQ(shared_state.feed.size(), 5u);
  EXPECT_EQ(shared_state.feed[0].text, "");
  EXPECT_EQ(shared_state.feed[0].color, static_cast<uint32_t>(Good));
  EXPECT_EQ(shared_state.feed[1].text, "All done!");
  EXPECT_EQ(shared_state.feed[2].text, "");
  EXPECT_EQ(shared_state.feed[3].text, "");
  EXPECT_EQ(shared_state.feed[4].text, "two\nparts");

  std::regex expected(
      "Fernhollow Updater 2\\.2\\.2  \\d{4}-\\d{2}-\\d{2}\n"
      "\\d{2}:\\d{2}:\\d{2}  All done!\n"
      "\\d{2}:\\d{2}:\\d{2}  \n"
      "\\d{2}:\\d{2}:\\d{2}  two\nparts\n");
  std::string text = log_text();
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, ConsoleEchoPrintsBlankLinesToo) {
  options.console = true;
  ::testing::internal::CaptureStdout();
  log_line("\nAll done!", Good);
  log_line("x", Bad);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nAll done!\nx\n");
}

TEST_F(LogTest, SecondStartLeavesOnlyItsOwnLog) {
  log_line("first", Muted);
  close_session_log();
  open_session_log();
  log_line("second", Muted);
  std::string text = log_text();
  EXPECT_EQ(text.find("first"), std::string::npos);
  EXPECT_NE(text.find("second"), std::string::npos);
}

TEST(Log, UnwritableFolderStillFeedsTheWindow) {
  TempDir dir;
  shared_state.feed.clear();
  parse_arguments({"--gamedir", dir.file("missing")}, "x");
  open_session_log();
  EXPECT_EQ(log_file, nullptr);
  log_line("still shown", Muted);
  ASSERT_EQ(shared_state.feed.size(), 1u);
  EXPECT_EQ(shared_state.feed[0].text, "still shown");
}

}  // namespace
