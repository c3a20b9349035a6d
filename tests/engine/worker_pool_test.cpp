// The worker pool on its own: how many threads, which indexes start first, cancellation.
// Opening a session does not touch the network, so no server is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/shared_state.h"
#include "engine/worker_pool.h"
#include "plat/http.h"
#include "plat/time.h"

using namespace core;
using namespace engine;

namespace {

class Parallel : public ::testing::Test {
 protected:
  // The pool's stop request.
  std::atomic<bool> cancel_requested{false};
  const std::string host = "localhost:1";
};

// What the tasks of one run_parallel call saw.
struct Record {
  std::mutex mutex;
  std::vector<uint64_t> started;
  std::set<std::thread::id> threads;
  // Each worker's tasks get that worker's own session.
  std::map<std::thread::id, plat::Session*> sessions;
  bool had_session = true;
  int progress_calls = 0;
};

// Each task waits (up to five seconds) until `together` tasks have started, so every
// worker the pool created takes part before any task ends.
PoolTask recording_task(Record& record, size_t together) {
  return [&record, together](plat::Session& session, uint64_t index) {
    {
      std::lock_guard<std::mutex> lock(record.mutex);
      record.started.push_back(index);
      record.threads.insert(std::this_thread::get_id());
      plat::Session*& own = record.sessions[std::this_thread::get_id()];
      if (!own) {
        for (const auto& seen : record.sessions) record.had_session = record.had_session && seen.second != &session;
        own = &session;
      }
      record.had_session = record.had_session && own == &session;
    }
    uint64_t end = plat::tick_ms() + 5000;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(record.mutex);
        if (record.started.size() >= together) return;
      }
      if (plat::tick_ms() > end) return;
      plat::sleep_ms(2);
    }
  };
}

TEST_F(Parallel, WorkersIndexesAndProgress) {
  struct Case {
    uint64_t count;
    size_t threads;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 3}};
  for (const Case& c : cases) {
    Record record;
    run_parallel(host, core::StopToken(cancel_requested), c.count, recording_task(record, c.threads), [&record] { ++record.progress_calls; });
    EXPECT_EQ(record.threads.size(), c.threads) << c.count << " tasks";
    EXPECT_TRUE(record.had_session) << c.count << " tasks";
    std::vector<uint64_t> sorted = record.started;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint64_t> all(c.count);
    for (uint64_t i = 0; i < c.count; ++i) all[i] = i;
    EXPECT_EQ(sorted, all) << "every index exactly once, " << c.count << " tasks";
    if (c.count >= 3) {
      std::set<uint64_t> first(record.started.begin(), record.started.begin() + 3);
      EXPECT_EQ(first, (std::set<uint64_t>{0, 1, 2}));
    }
    // With no task nothing is shown; otherwise at least the final call after the joins.
    if (c.count == 0) {
      EXPECT_EQ(record.progress_calls, 0);
    } else {
      EXPECT_GE(record.progress_calls, 1);
    }
  }
}

TEST_F(Parallel, CancelStopsTheHandOut) {
  Record record;
  PoolTask wait_for_three = recording_task(record, 3);
  run_parallel(
      host, core::StopToken(cancel_requested), 10,
      [&](plat::Session& session, uint64_t index) {
        wait_for_three(session, index);
        cancel_requested = true;
      },
      {});
  EXPECT_EQ(record.started.size(), 3u);
}

}  // namespace
