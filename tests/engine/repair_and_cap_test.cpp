// Whole runs of the two switches a player reaches for: "--verify" repairs what the MD5
// cache wrongly vouches for, and "--max-rate" keeps every download together under a cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/names.h"
#include "core/options.h"
#include "core/strings.h"
#include "plat/files.h"
#include "plat/http.h"
#include "plat/time.h"
#include "run_fixture.h"
#include "support/platform_support.h"

using namespace core;

namespace {

class SwitchRun : public RunFixture {};

const std::string EXE = GAME_EXE_NAME;
constexpr int64_t SOME_TIME = 1600000000;

const FeedLine REPAIR_START{"Repair: every file is checked against the server, whatever the checksum cache says",
                            FeedColor::Notice};

// Bytes changed on disk behind the cache's back: same size, same write time.
void damage_unseen(RunFixture& f, const std::string& rel, const std::string& bytes) {
  f.local_file(rel, bytes);
  ASSERT_TRUE(set_write_time(f.local_path(rel), SOME_TIME));
}

void repair_finds_what_the_cache_hides(RunFixture& f) {
  f.serve_data("a.pck", pattern(50000, 1));
  f.local_data("a.pck", pattern(50000, 1));
  f.serve_data("maps/b.pck", pattern(300000, 2));
  f.local_data("maps/b.pck", pattern(300000, 2));
  f.serve_exe("the game, version 2");
  f.local_exe("the game, version 2");
  for (const char* rel : {"dat/maps/b.pck", GAME_EXE_NAME}) ASSERT_TRUE(set_write_time(f.local_path(rel), SOME_TIME));
  f.serve_list({"a.pck", "maps/b.pck"});
  f.run();
  ASSERT_EQ(f.count_lines("No updates needed."), 1);

  damage_unseen(f, "dat/maps/b.pck", pattern(300000, 99));
  damage_unseen(f, GAME_EXE_NAME, "the game, VERSION 2");
  // The cache still vouches for both: an ordinary run sees nothing wrong.
  f.run();
  EXPECT_EQ(f.count_lines("No updates needed."), 2);
  EXPECT_EQ(f.count_lines("maps/b.pck: update available"), 0);

  // A repair that only looks: it finds both and writes nothing.
  f.context.options.verify = true;
  f.context.options.check_only = true;
  size_t before = f.feed().size();
  f.run();
  f.expect_in_order({REPAIR_START,
                     {EXE + ": update available", FeedColor::Notice},
                     {"maps/b.pck: update available", FeedColor::Notice},
                     {"Check only: nothing was downloaded.", FeedColor::Notice}});
  EXPECT_EQ(f.state().status, "2 updates available, 0.3 MB (check only)");
  EXPECT_EQ(f.count_prefix("Repair: "), 1) << "a check-only repair repairs nothing and says no more";
  f.expect_old("dat/maps/b.pck");
  f.expect_old(GAME_EXE_NAME);

  f.context.options.check_only = false;
  f.run();
  std::vector<FeedLine> feed = f.feed();
  ASSERT_GT(feed.size(), before);
  f.expect_in_order({REPAIR_START,
                     {EXE + ": update available", FeedColor::Notice},
                     {"maps/b.pck: update available", FeedColor::Notice},
                     {"All done!", FeedColor::Good},
                     {"Repair: 2 files repaired", FeedColor::Good}});
  // The two downloads run at once: their lines come in either order.
  EXPECT_EQ(f.count_lines("  maps/b.pck downloaded"), 1);
  EXPECT_EQ(f.count_lines("  " + EXE + " updated!"), 1);
  EXPECT_EQ(feed.back().text, "Repair: 2 files repaired") << "the repair's count ends the run";
  EXPECT_EQ(f.state().status, "Update complete!");
  EXPECT_EQ(f.state().progress, 100);
  EXPECT_EQ(f.run_done(), 1);
  f.expect_new("dat/maps/b.pck");
  f.expect_new(GAME_EXE_NAME);
  f.expect_new("dat/a.pck");
  // What the repair hashed is what the cache now says (the fixture checks every line
  // against the disk when the scenario ends); an ordinary run trusts it again.
  f.context.options.verify = false;
  f.run();
  EXPECT_EQ(f.count_lines("No updates needed."), 3);
}

void repair_with_nothing_to_repair(RunFixture& f) {
  f.context.options.verify = true;
  f.current_exe();
  f.serve_data("a.pck", pattern(70000, 3));
  f.local_data("a.pck", pattern(70000, 3));
  f.serve_data("gone.pck", "was here once");
  f.serve_list({"a.pck", "gone.pck"});
  f.run();
  // A missing file is repaired like a damaged one.
  f.expect_in_order({REPAIR_START,
                     {EXE + ": up to date", FeedColor::Good},
                     {"gone.pck: update available", FeedColor::Notice},
                     {"All done!", FeedColor::Good},
                     {"Repair: 1 file repaired", FeedColor::Good}});
  f.serve_list({"a.pck"});
  f.run();
  f.expect_in_order({REPAIR_START, {"No updates needed.", FeedColor::Good}, {"Repair: every file matches the server", FeedColor::Good}});
  EXPECT_EQ(f.state().status, "Game is up to date!");
  EXPECT_EQ(f.run_done(), 1);
}

// One sample of what is on disk for each file, as the test sees it mid-run.
struct Sample {
  uint64_t ms;
  std::vector<uint64_t> bytes;
};

uint64_t bytes_on_disk(RunFixture& f, const std::string& rel, uint64_t full) {
  if (plat::Result<plat::FileFacts> tmp = plat::file_info(f.local_path(rel) + ".tmp")) return tmp->size;
  plat::Result<plat::FileFacts> target = plat::file_info(f.local_path(rel));
  return target && target->size == full ? full : 0;
}

// "... MB   4.1 MB/s  ..." gives 4.1 (in MiB/s); 0 without a speed in MB/s.
double shown_mib_per_second(const std::string& detail) {
  size_t unit = detail.find(" MB/s");
  if (unit == std::string::npos) return 0;
  size_t start = detail.rfind(' ', unit - 1);
  return std::atof(detail.substr(start + 1, unit - start - 1).c_str());
}

// The one test that measures time, since time is what the cap is: 20 MiB in three
// files at once under a cap of 4 MiB/s take about 5 s, whatever loopback could do, and
// each file moves in every second until it is done.
void rate_cap_holds_for_the_sum(RunFixture& f) {
  f.context.options.max_rate = 4 * MIB;
  const std::vector<std::string> names = {"one.pck", "two.pck", "three.pck"};
  const std::vector<uint64_t> sizes = {7 * MIB, 7 * MIB, 6 * MIB};
  for (size_t i = 0; i < names.size(); ++i) f.serve_data(names[i], pattern(sizes[i], 40 + static_cast<uint32_t>(i)));
  f.current_exe();
  f.serve_list(names);

  std::atomic<bool> sampling{true};
  std::vector<Sample> samples;
  std::vector<double> speeds;
  uint64_t start = plat::tick_ms();
  std::thread sampler([&] {
    while (sampling) {
      Sample s{plat::tick_ms() - start, {}};
      for (size_t i = 0; i < names.size(); ++i) s.bytes.push_back(bytes_on_disk(f, "dat/" + names[i], sizes[i]));
      samples.push_back(s);
      if (s.ms >= 1500) speeds.push_back(shown_mib_per_second(f.state().detail));
      plat::sleep_ms(100);
    }
  });
  f.run();
  uint64_t elapsed = plat::tick_ms() - start;
  sampling = false;
  sampler.join();

  EXPECT_EQ(f.state().status, "Update complete!");
  for (const std::string& name : names) f.expect_new("dat/" + name);
  // The measured figures go to the test's record (--gtest_output=xml shows them).
  ::testing::Test::RecordProperty("elapsed_ms", static_cast<int>(elapsed));
  EXPECT_GE(elapsed, 4000u);
  EXPECT_LE(elapsed, 7000u);

  // No download starves: from its first byte to its last, each file grows in every second.
  for (size_t i = 0; i < names.size(); ++i) {
    auto first = std::find_if(samples.begin(), samples.end(), [i](const Sample& s) { return s.bytes[i] > 0; });
    ASSERT_NE(first, samples.end()) << names[i] << " never started";
    EXPECT_LT(first->ms, 2000u) << names[i] << " waited for the others";
    for (auto at = first; at != samples.end() && at->bytes[i] < sizes[i]; ++at) {
      auto later = std::find_if(at, samples.end(), [at](const Sample& s) { return s.ms >= at->ms + 1000; });
      if (later == samples.end()) break;
      EXPECT_GT(later->bytes[i], at->bytes[i]) << names[i] << " made no progress from " << at->ms << " ms";
    }
  }
  // The speed shown is the speed there is, not what loopback could do.
  ASSERT_FALSE(speeds.empty());
  std::sort(speeds.begin(), speeds.end());
  double median = speeds[speeds.size() / 2];
  ::testing::Test::RecordProperty("median_shown_mib_per_s", string_printf("%.2f", median));
  EXPECT_GT(median, 2.5) << "shown speeds, median " << median << " MB/s";
  EXPECT_LT(median, 6.0) << "shown speeds, median " << median << " MB/s";
}

const Scenario SCENARIOS[] = {
    {"RepairFindsWhatTheCacheHides", ServerKind::Nginx, repair_finds_what_the_cache_hides},
    {"RepairWithNothingToRepair", ServerKind::Nginx, repair_with_nothing_to_repair},
    {"RateCapHoldsForTheSum", ServerKind::Nginx, rate_cap_holds_for_the_sum},
};

TEST_P(SwitchRun, Scenario) { GetParam().body(*this); }

INSTANTIATE_TEST_SUITE_P(Switches, SwitchRun, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

}  // namespace
