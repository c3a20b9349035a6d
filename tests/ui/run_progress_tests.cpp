// What the taskbar and the minimised window's title show of a run.
#include <gtest/gtest.h>

#include "ui/run_progress.h"

using namespace ui;

namespace {

TEST(RunProgress, FollowsTheRunAndHowTheLastOneEnded) {
  struct Case {
    bool running, downloading;
    int32_t progress;
    bool last_failed;
    RunProgress shown;
    const char* minimised_title;
  };
  const Case cases[] = {
      {false, false, 0, false, {RunShown::Nothing, 0}, "Fernhollow Updater"},
      {true, false, 2, false, {RunShown::Busy, 2}, "2% - Fernhollow Updater"},
      {true, false, 23, true, {RunShown::Busy, 23}, "23% - Fernhollow Updater"},
      {true, true, 42, false, {RunShown::Bar, 42}, "42% - Fernhollow Updater"},
      {true, true, 100, false, {RunShown::Bar, 100}, "100% - Fernhollow Updater"},
      {true, true, 140, false, {RunShown::Bar, 100}, "100% - Fernhollow Updater"},
      {true, true, -3, false, {RunShown::Bar, 0}, "0% - Fernhollow Updater"},
      // After the run: red for problems, nothing for a good end; the title is plain again.
      {false, false, 100, true, {RunShown::Failed, 100}, "Fernhollow Updater"},
      {false, true, 60, false, {RunShown::Nothing, 0}, "Fernhollow Updater"},
  };
  for (const Case& c : cases) {
    RunProgress p = run_progress(c.running, c.downloading, c.progress, c.last_failed);
    EXPECT_TRUE(p == c.shown) << c.running << c.downloading << " " << c.progress << " " << c.last_failed;
    EXPECT_EQ(run_title(p, true), c.minimised_title);
    EXPECT_EQ(run_title(p, false), "Fernhollow Updater") << "a window on screen keeps its title";
  }
}

}  // namespace
