#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "core/log.h"
#include "core/options.h"
#include "core/rate_limit.h"
#include "support/session_log_fixture.h"

using namespace core;
using namespace app;

namespace {

// What the command line could not have is said at the start, in the feed and the log; a
// rate that is no rate leaves the run uncapped, one below the least is raised to it.
TEST_F(LogTest, ARateThatCannotBeTakenAsGivenIsSaidAtTheStart) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
    FeedColor color;
  };
  const Case cases[] = {
      {{"--max-rate", "fast"},
       "--max-rate \"fast\" is not a rate (bytes per second, such as 500k or 4M): downloading without a cap",
       FeedColor::Bad},
      {{"--max-rate", "2k"}, "--max-rate 2k is below the least rate a download keeps its connection at: capping at 16k",
       FeedColor::Notice},
      {{"--max-rate", "4M"}, nullptr, FeedColor{}},
      // A rate that rounds to no bytes is still a rate: only a written zero lifts the cap.
      {{"--max-rate", "0.5"}, "--max-rate 0.5 is below the least rate a download keeps its connection at: capping at 16k",
       FeedColor::Notice},
      {{"--max-rate=0.0001k"},
       "--max-rate 0.0001k is below the least rate a download keeps its connection at: capping at 16k", FeedColor::Notice},
      {{"--max-rate", "0"}, nullptr, FeedColor{}},
      {{"--max-rate", "0.0k"}, nullptr, FeedColor{}},
      {{"--verfy"}, "Unknown switch \"--verfy\" (FNH_Updater --help lists them) - ignored", FeedColor::Bad},
  };
  for (const Case& c : cases) {
    shared_state.feed.clear();
    RunContext given;
    apply_arguments(given, c.args, "x");
    report_argument_problems(given.options);
    if (c.line == nullptr) {
      EXPECT_TRUE(shared_state.feed.empty()) << c.args.back();
      EXPECT_EQ(given.options.max_rate, c.args.back() == "4M" ? 4u << 20 : 0u);
      continue;
    }
    ASSERT_EQ(shared_state.feed.size(), 1u) << c.args.back();
    EXPECT_EQ(shared_state.feed[0].text, c.line);
    EXPECT_EQ(shared_state.feed[0].color, c.color);
    if (c.color == FeedColor::Notice) {
      EXPECT_EQ(given.options.max_rate, MIN_MAX_RATE);
    }
  }
  EXPECT_NE(log_text().find("--max-rate \"fast\" is not a rate"), std::string::npos);
}

}  // namespace
