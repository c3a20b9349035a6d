// The run viewer of a run without a display, as its worker and its UI thread use it. It ends
// once per process, so the whole life of one console run is one test.
#include <gtest/gtest.h>

#include <mutex>

#include "app/console_viewer.h"
#include "core/shared_state.h"
#include "engine/worker.h"
#include "ui/texts.h"

using namespace core;
using namespace engine;
using namespace ui;
using namespace app;

namespace {

TEST(ConsoleViewer, NobodyIsAskedAndTheFirstEndOfTheRunCounts) {
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    shared_state.feed.clear();
  }
  // A worker that never started (or ended without a word) does not leave the wait hanging.
  ASSERT_FALSE(worker_running());
  EXPECT_FALSE(wait_for_console_run());

  EXPECT_EQ(console_viewer().ask_game_running({}), core::GameAnswer::Cancel);
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    ASSERT_EQ(shared_state.feed.size(), 1u);
    EXPECT_EQ(shared_state.feed[0].text, GAME_RUNNING_HEADLESS);
    EXPECT_EQ(shared_state.feed[0].color, FeedColor::Bad);
    shared_state.feed.clear();
  }

  // Handing over to a newer updater is a success, and a later notice changes nothing.
  console_viewer().close();
  console_viewer().run_done(false);
  EXPECT_TRUE(wait_for_console_run());
}

}  // namespace
