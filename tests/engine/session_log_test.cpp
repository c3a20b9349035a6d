/*
 * Checks what log_line delivers to the feed in shared_state, to the session log on disk and, with
 * the echo on, to standard output. The LogTest cases begin with a log already open, and some close
 * and reopen it to act out another start of the program. The Log cases open one themselves in
 * folders that may refuse it. The feed is global, so they clear it before opening and can then
 * count its entries exactly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>

#include "core/log.h"
#include "core/options.h"
#include "engine/session_log.h"
#include "plat/files.h"
#include "support/session_log_fixture.h"
#include "support/temp_dir.h"

using namespace core;
using namespace engine;

namespace {

TEST_F(LogTest, HeaderThenTimeStampedLinesWithoutBlankOnes) {
  log_line("\nAll done!", FeedColor::Good);
  log_line("\n", FeedColor::Muted);
  log_line("two\nparts", FeedColor::Notice);

  // A leading line feed becomes an empty entry of its own, while one inside the text stays put:
  // "\nAll done!" gives two entries, "\n" gives two and "two\nparts" one, five in all.
  ASSERT_EQ(shared_state.feed.size(), 5u);
  EXPECT_EQ(shared_state.feed[0].text, "");
  EXPECT_EQ(shared_state.feed[0].color, FeedColor::Good);
  EXPECT_EQ(shared_state.feed[1].text, "All done!");
  EXPECT_EQ(shared_state.feed[2].text, "");
  EXPECT_EQ(shared_state.feed[3].text, "");
  EXPECT_EQ(shared_state.feed[4].text, "two\nparts");

  // The log drops that leading blank: "\nAll done!" takes one line, and "\n" leaves one stamp with
  // nothing after it. "parts" has no stamp, since a stamp belongs to a call and not to a line.
  // regex_match must cover the whole text, so an extra line fails too.
  std::regex expected(
      "Fernhollow Updater 2\\.2\\.2  \\d{4}-\\d{2}-\\d{2}  \\d{2}:\\d{2}:\\d{2} [+-]\\d{2}:\\d{2}\n"
      "\\d{2}:\\d{2}:\\d{2}  All done!\n"
      "\\d{2}:\\d{2}:\\d{2}  \n"
      "\\d{2}:\\d{2}:\\d{2}  two\nparts\n");
  std::string text = log_text();
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, ConsoleEchoPrintsBlankLinesToo) {
  echo_to_console(true);
  ::testing::internal::CaptureStdout();
  log_line("\nAll done!", FeedColor::Good);
  log_line("x", FeedColor::Bad);
  // The echo prints each text as given plus one line feed, without header or stamps.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nAll done!\nx\n");
}

// Each start makes its own log and keeps the one before it, one generation back.
TEST_F(LogTest, EachStartKeepsThePreviousLogBesideItsOwn) {
  log_line("first", FeedColor::Muted);
  // Three sessions pass through two names: "third" ends in the current log, "second" in the
  // previous one, and "first" is gone.
  for (const char* next : {"second", "third"}) {
    close_session_log();
    open_session_log(context);
    log_line(next, FeedColor::Muted);
  }
  const std::string text = log_text();
  const std::string previous = read_file(dir.file(PREVIOUS_SESSION_LOG_NAME));
  EXPECT_NE(text.find("third"), std::string::npos);
  EXPECT_EQ(text.find("second"), std::string::npos);
  EXPECT_NE(previous.find("second"), std::string::npos);
  EXPECT_EQ(previous.find("first"), std::string::npos);
  // rfind from position 0 is a test for the beginning: the kept log still opens with its own
  // header.
  EXPECT_EQ(previous.rfind("Fernhollow Updater 2.2.2  ", 0), 0u) << previous;
}

// The last line says how the program ended; it is written as the log closes, after every
// line the run wrote.
TEST_F(LogTest, ClosingLineComesLast) {
  // Set before the run's line and yet expected after it: the call only stores the text until the
  // log closes.
  set_closing_line("Exit code 4 - finished");
  log_line("Check only: nothing was downloaded.", FeedColor::Notice);
  const std::vector<std::string> lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("Check only"), std::string::npos);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("\\d{2}:\\d{2}:\\d{2}  Exit code 4 - finished"))) << lines[2];
}

TEST_F(LogTest, RestartedUpdaterAppendsToTheLogOfTheOneItReplaces) {
  log_line("New updater 2.3.0 - restarting it...", FeedColor::Notice);
  close_session_log();
  // This option makes the next open append. Without it the log would start afresh and the first
  // session would move to the previous log, as in the test above.
  context.options.updated = true;
  open_session_log(context);
  log_line("Updater was updated.", FeedColor::Good);
  std::string text = log_text();
  std::regex expected(
      "Fernhollow Updater 2\\.2\\.2  \\d{4}-\\d{2}-\\d{2}  \\d{2}:\\d{2}:\\d{2} [+-]\\d{2}:\\d{2}\n"
      "\\d{2}:\\d{2}:\\d{2}  New updater 2\\.3\\.0 - restarting it\\.\\.\\.\n"
      "Fernhollow Updater 2\\.2\\.2  \\d{4}-\\d{2}-\\d{2}  \\d{2}:\\d{2}:\\d{2} [+-]\\d{2}:\\d{2}\n"
      "\\d{2}:\\d{2}:\\d{2}  Updater was updated\\.\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(Log, UnwritableFolderStillFeedsTheWindow) {
  TempDir dir;
  shared_state.feed.clear();
  open_session_log(context_for({"--gamedir", dir.file("missing")}));
  EXPECT_FALSE(session_log_open());
  log_line("still shown", FeedColor::Muted);
  // The first entry is the notice that there is no log, the second the line itself.
  ASSERT_EQ(shared_state.feed.size(), 2u);
  EXPECT_EQ(shared_state.feed[1].text, "still shown");
}

// Without a word in the feed, the previous session's log would pass for this one's.
TEST(Log, ALogThatCannotBeOpenedIsNamedInTheFeed) {
  struct Case {
    const char* what;
    // Puts the obstacle in place and returns whatever must stay alive to keep it there; an empty
    // pointer when nothing has to be held.
    std::function<std::shared_ptr<void>(const std::string& folder)> prepare;
    bool windows_only = false;  // a file held open keeps others from writing it only there
  };
  const Case cases[] = {
      {"missing folder", [](const std::string&) { return std::shared_ptr<void>(); }},
      {"a folder in the log's place",
       [](const std::string& folder) {
         plat::make_dir(folder);
         plat::make_dir(join_path(folder, SESSION_LOG_NAME));
         return std::shared_ptr<void>();
       }},
      {"held for writing by another updater",
       [](const std::string& folder) {
         plat::make_dir(folder);
         std::FILE* held = plat::open_file(join_path(folder, SESSION_LOG_NAME), "wb").value_or(nullptr);
         // A shared_ptr given a deleter calls it even for a null pointer, hence the test before
         // fclose.
         return std::shared_ptr<void>(held, [](std::FILE* f) { if (f) std::fclose(f); });
       },
       true},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir.file("game" + std::to_string(n++));
    // Lives until the end of this pass, so a held file stays open while the log is being opened
    // and checked.
    std::shared_ptr<void> holder = c.prepare(folder);
    shared_state.feed.clear();
    open_session_log(context_for({"--gamedir", folder}));
    // Where an open file does not keep others from writing, the log opens normally and this case
    // has nothing to show.
    if (session_log_open() && c.windows_only) {
      close_session_log();
      continue;
    }
    EXPECT_FALSE(session_log_open());
    ASSERT_EQ(shared_state.feed.size(), 1u);
    // Only the beginning is compared, because the reason in the brackets depends on the case and
    // the platform.
    EXPECT_EQ(shared_state.feed[0].text.rfind("This session has no log: FNH_Updater.log could not be opened (", 0), 0u)
        << shared_state.feed[0].text;
    EXPECT_EQ(shared_state.feed[0].color, FeedColor::Muted);
    close_session_log();
  }
}

}  // namespace
