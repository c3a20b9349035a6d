/*
 * Checks how a downloaded temporary file is moved over its target, and what happens when the
 * target is held open, read-only or a folder. Each test calls a small wrapper that turns a failure
 * into a feed line, then checks the result, the feed and both files. A held target leads either to
 * a limited wait or, while the game runs, to a question that a scripted window answers. That
 * answer is shared by concurrent workers, and a Cancel lasts until start_replacing begins the next
 * run. Tests that depend on a held file are skipped where one does not block a rename.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/log.h"
#include "engine/replace_file.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "support/game_folder.h"
#include "support/platform_support.h"
#include "support/responder.h"

using namespace core;
using namespace engine;

namespace {

const char* const IN_USE_SKIP = "a file held open does not block a rename on this system";

// The line names the file: three downloads may fail at once.
bool in_use_error(const std::string& line, const char* prefix, const std::string& file) {
  // The Windows codes for access denied, sharing violation and lock violation; which one a held
  // file produces can differ. The whole line is compared, so nothing may follow the file name.
  for (const char* code : {"5", "32", "33"})
    if (line == std::string(prefix) + code + "): " + file) return true;
  return false;
}

// As the run puts a file in place: a failure's reason is its one Bad line of the feed.
bool replace(const std::string& tmp, const std::string& target, const core::RunContext& context) {
  Replaced replaced = replace_file(tmp, target, context);
  // This is the only place where a failed replacement reaches the feed, so the tests can expect
  // exactly one line per failed call.
  if (!replaced) core::log_line(replace_failure_line(replaced.error()), core::FeedColor::Bad);
  return replaced.ok();
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops a Cancel remembered from an earlier test, which would otherwise fail later
    // replacements without a question.
    start_replacing();
    ASSERT_TRUE(write_file(target, "old"));
    ASSERT_TRUE(write_file(tmp, "new"));
  }

  // Declared first because both paths below are built from it. SetUp runs after that and can
  // already write to them.
  GameFolder folder;
  std::string target = folder.data_file("a.pck");
  std::string tmp = target + ".tmp";
};

TEST_F(ReplaceFileTest, PutsTheNewFileInPlace) {
  EXPECT_TRUE(replace(tmp, target, folder.context));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(plat::file_exists(tmp));
  EXPECT_TRUE(feed().empty());
}

// Windows refuses to rename over a read-only file, so the old file's attribute has to be dealt
// with on the way.
TEST_F(ReplaceFileTest, ReadOnlyTargetIsReplaced) {
  ASSERT_TRUE(make_read_only(target));
  EXPECT_TRUE(replace(tmp, target, folder.context));
  EXPECT_EQ(read_file(target), "new");
}

// The reason comes back to the caller, which decides what it means for the run and
// writes its line: replacing writes nothing to the feed itself.
TEST_F(ReplaceFileTest, AFailureIsAnsweredNotWritten) {
  // The parent folder does not exist, so this failure has nothing to do with a lock and no wait
  // could cure it.
  Replaced replaced = replace_file(tmp, folder.dir.file("missing/a.pck"), folder.context);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().why, ReplaceFailure::Why::Failed);
  EXPECT_NE(replaced.error().error.code, 0u);
  EXPECT_TRUE(feed().empty());
}

TEST_F(ReplaceFileTest, OtherFailureIsReportedAndKeepsTheTemporaryFile) {
  std::string nowhere = folder.dir.file("missing/a.pck");
  EXPECT_FALSE(replace(tmp, nowhere, folder.context));
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = "  could not replace file (error ";
  const std::string suffix = "): " + nowhere;
  // The error number depends on the system, so only the text around it is compared. This check
  // requires at least one character between the two parts and keeps the size subtraction below
  // from wrapping around.
  ASSERT_GT(lines[0].text.size(), prefix.size() + suffix.size()) << lines[0].text;
  EXPECT_EQ(lines[0].text.substr(0, prefix.size()), prefix);
  EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - suffix.size()), suffix) << lines[0].text;
  EXPECT_EQ(lines[0].color, FeedColor::Bad);
  EXPECT_EQ(read_file(tmp), "new");
}

TEST_F(ReplaceFileTest, ShortLockIsWaitedOutWithoutAQuestion) {
  if (!held_files_block_replacement()) GTEST_SKIP() << IN_USE_SKIP;
  Responder window;
  folder.context.viewer = &window;
  auto held = hold_file(target);
  std::thread release([&] {
    // One second is within the three seconds (six waits of 500 ms) for which a held file is
    // retried, so a later attempt finds the file free.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    held.reset();
  });
  // An EXPECT and not an ASSERT: returning before the join would destroy a running std::thread and
  // end the whole test program.
  EXPECT_TRUE(replace(tmp, target, folder.context));
  release.join();
  EXPECT_EQ(read_file(target), "new");
  EXPECT_TRUE(feed().empty());
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 0);
}

TEST_F(ReplaceFileTest, LockThatStaysWithoutTheGameGivesUp) {
  if (!held_files_block_replacement()) GTEST_SKIP() << IN_USE_SKIP;
  Responder window;
  folder.context.viewer = &window;
  auto held = hold_file(target);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(replace(tmp, target, folder.context));
  auto waited = std::chrono::steady_clock::now() - start;
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  // "file is in use" is the wording once the waits have run out with no game to blame.
  EXPECT_TRUE(in_use_error(lines[0].text, "  file is in use (error ", target)) << lines[0].text;
  EXPECT_EQ(lines[0].color, FeedColor::Bad);
  // Six waits of half a second: a loose floor shows they happened, not how fast.
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_EQ(read_file(tmp), "new");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 0);
}

TEST_F(ReplaceFileTest, CancelWhileInUseEndsAtOnce) {
  if (!held_files_block_replacement()) GTEST_SKIP() << IN_USE_SKIP;
  auto held = hold_file(target);
  folder.stop = true;
  EXPECT_FALSE(replace(tmp, target, folder.context));
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  // With stop set, the same lock codes come with the general wording instead of "file is in use",
  // which shows that the run did not go through the full wait.
  EXPECT_TRUE(in_use_error(lines[0].text, "  could not replace file (error ", target)) << lines[0].text;
  EXPECT_EQ(read_file(tmp), "new");
}

TEST_F(ReplaceFileTest, RunningGameIsAskedAboutAndCancelKeepsTheOldFile) {
  if (!held_files_block_replacement()) GTEST_SKIP() << IN_USE_SKIP;
  // Two things must coincide for the question: the target is held and a game runs from this game
  // folder. The lock tests above have no game and expect no question.
  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.start());
  Responder window;
  folder.context.viewer = &window;
  window.set_game_running_answers({ANSWER_CANCEL});
  auto held = hold_file(target);
  EXPECT_FALSE(replace(tmp, target, folder.context));
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 1);
  EXPECT_EQ(status_text(), "Fernhollow is running - close it to finish updating");
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, FILE_IN_USE_BY_GAME);
  EXPECT_EQ(lines[0].color, FeedColor::Bad);
  EXPECT_EQ(read_file(tmp), "new");
  EXPECT_EQ(read_file(target), "old");
}

// A game holding many files: Cancel answers for all of them, the workers waiting for
// their turn to ask included, each file failing with its reason; the next run asks again.
TEST_F(ReplaceFileTest, CancelAnswersForTheRestOfTheRun) {
  if (!held_files_block_replacement()) GTEST_SKIP() << IN_USE_SKIP;
  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.start());
  std::vector<std::string> targets;
  std::vector<std::shared_ptr<HeldFile>> holds;
  // Five files in two groups: the first three go to parallel workers, the last two follow after
  // the answer has been given.
  for (const char* name : {"b.pck", "c.pck", "d.pck", "e.pck", "f.pck"}) {
    targets.push_back(folder.data_file(name));
    ASSERT_TRUE(write_file(targets.back(), "old"));
    ASSERT_TRUE(write_file(targets.back() + ".tmp", "new"));
    holds.push_back(hold_file(targets.back()));
  }
  Responder window;
  folder.context.viewer = &window;
  window.set_game_running_answers({ANSWER_CANCEL});
  // Keeps the question open for 300 ms, time for the other two workers to reach their own held
  // file and wait their turn.
  window.set_before_answer([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  // Starts as true so that a result that was never written shows up as an error. Each worker
  // writes its own element, so the array needs no lock.
  bool ok[5] = {true, true, true, true, true};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i)
    workers.emplace_back([&, i] { ok[i] = replace(targets[i] + ".tmp", targets[i], folder.context); });
  for (std::thread& t : workers) t.join();
  // These start after the Cancel and must fail with the same reason without a second question.
  for (int i = 3; i < 5; ++i) ok[i] = replace(targets[i] + ".tmp", targets[i], folder.context);
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 1);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(ok[i]);
    EXPECT_EQ(read_file(targets[i]), "old");
    EXPECT_EQ(lines[i].text, FILE_IN_USE_BY_GAME);
    EXPECT_EQ(lines[i].color, FeedColor::Bad);
  }

  // A new run forgets the Cancel, so the file that is still held brings up the question again and
  // the count goes from 1 to 2.
  start_replacing();
  EXPECT_FALSE(replace(targets[0] + ".tmp", targets[0], folder.context));
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 2);
}

// Neither waiting nor closing the game can move a folder: the line says so at once.
TEST_F(ReplaceFileTest, FolderInTheWayIsNamedWithoutWaitOrQuestion) {
  for (bool game_runs : {false, true}) {
    SCOPED_TRACE(game_runs ? "game running" : "no game");
    // Both rounds share one fixture, so the first round's line has to go before the second counts
    // its own. The folder names differ for the same reason.
    clear_feed();
    FakeGame game(folder.context.game_dir);
    if (game_runs) {
      ASSERT_TRUE(game.start());
    }
    Responder window;
    folder.context.viewer = &window;
    window.set_game_running_answers({ANSWER_RETRY});
    const std::string in_the_way = folder.data_file(game_runs ? "maps" : "voices");
    // Renaming a file onto a folder fails on POSIX as well as on Windows, so this test needs no
    // skip.
    ASSERT_TRUE(plat::make_dir(in_the_way));
    ASSERT_TRUE(write_file(in_the_way + ".tmp", "new"));
    EXPECT_FALSE(replace(in_the_way + ".tmp", in_the_way, folder.context));
    EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 0);
    std::vector<FeedLine> lines = feed();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, FOLDER_IN_THE_WAY);
    EXPECT_EQ(read_file(in_the_way + ".tmp"), "new");
  }
}

TEST_F(ReplaceFileTest, RetryAfterClosingTheGameReplacesAtOnce) {
  if (!held_files_block_replacement()) GTEST_SKIP() << IN_USE_SKIP;
  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.start());
  Responder window;
  folder.context.viewer = &window;
  auto held = hold_file(target);
  window.set_game_running_answers({ANSWER_RETRY});
  // Runs while the question is open, as a player would close the game before pressing Retry. The
  // file is free and the game gone by the time the answer arrives.
  window.set_before_answer([&] {
    held.reset();
    game.stop();
  });
  EXPECT_TRUE(replace(tmp, target, folder.context));
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 1);
  EXPECT_EQ(read_file(target), "new");
  EXPECT_TRUE(feed().empty());
}

// Three downloads finish while the game holds their files: one question, and after
// Retry the other two workers find the game gone and replace without asking.
TEST_F(ReplaceFileTest, ThreeWorkersShareOneQuestion) {
  if (!held_files_block_replacement()) GTEST_SKIP() << IN_USE_SKIP;
  FakeGame game(folder.context.game_dir);
  ASSERT_TRUE(game.start());
  std::vector<std::string> targets;
  std::vector<std::shared_ptr<HeldFile>> holds;
  for (const char* name : {"b.pck", "c.pck", "d.pck"}) {
    targets.push_back(folder.data_file(name));
    ASSERT_TRUE(write_file(targets.back(), "old"));
    ASSERT_TRUE(write_file(targets.back() + ".tmp", std::string("new ") + name));
    holds.push_back(hold_file(targets.back()));
  }
  Responder window;
  folder.context.viewer = &window;
  window.set_game_running_answers({ANSWER_RETRY});
  window.set_before_answer([&] {
    // The other workers are waiting for their turn to ask by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Frees all three files during the one question, so the workers still waiting find nothing
    // left to ask about.
    holds.clear();
    game.stop();
  });
  // Starts as false, the opposite of the Cancel test, because here each worker has to report
  // success.
  bool ok[3] = {false, false, false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i)
    workers.emplace_back([&, i] { ok[i] = replace(targets[i] + ".tmp", targets[i], folder.context); });
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(window.count(plat::MSG_GAME_RUNNING), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ok[i]);
    // The contents differ by file name after "new ", so the shared first four characters are
    // enough to tell new from "old".
    EXPECT_EQ(read_file(targets[i]).substr(0, 4), "new ");
  }
  EXPECT_TRUE(feed().empty());
}

}  // namespace
