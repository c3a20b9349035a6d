#include "engine/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/shared_state.h"

namespace engine {

namespace {

struct Pool {
  std::atomic<uint64_t> next{0};
  uint64_t count = 0;
  const PoolTask* task = nullptr;
  const std::string* host = nullptr;
  core::StopToken stop;
  std::atomic<int32_t> running{0};
  // Wakes the caller's 100 ms wait as soon as the last worker ends, so a phase does
  // not outlast its tasks by up to a whole period.
  std::mutex mutex;
  std::condition_variable ended;
};

void worker_ended(Pool& pool) {
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.running.fetch_sub(1);
  }
  pool.ended.notify_all();
}

// Up to 100 ms, less once no worker runs any more.
void wait_a_period(Pool& pool) {
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.ended.wait_for(lock, std::chrono::milliseconds(100), [&pool] { return pool.running.load() <= 0; });
}

// A worker whose session cannot open runs nothing; the others claim every index.
// The count of running workers drops before the session closes, as the caller only waits on it.
void parallel_worker(Pool& pool) {
  plat::SessionPtr session = plat::connect_session(*pool.host, pool.stop);
  if (session) {
    while (!pool.stop.stop_requested()) {
      uint64_t index = pool.next.fetch_add(1);
      if (index >= pool.count) break;
      (*pool.task)(*session, index);
    }
  }
  worker_ended(pool);
}

}  // namespace

void run_parallel(const std::string& host, core::StopToken stop, uint64_t count, const PoolTask& task,
                  const std::function<void()>& progress) {
  if (count == 0) return;
  uint64_t workers = std::min(count, MAX_WORKERS);
  Pool pool;
  pool.count = count;
  pool.task = &task;
  pool.host = &host;
  pool.stop = stop;
  pool.running = static_cast<int32_t>(workers);
  std::vector<std::thread> threads;
  for (uint64_t i = 0; i < workers; ++i) {
    try {
      threads.emplace_back(parallel_worker, std::ref(pool));
    } catch (const std::system_error&) {
      // The system refused another thread: carry on with the ones that started.
      pool.running.fetch_sub(static_cast<int32_t>(workers - i));
      break;
    }
  }
  while (pool.running > 0) {
    if (progress) progress();
    wait_a_period(pool);
  }
  for (std::thread& thread : threads) thread.join();
  if (progress) progress();
}

}  // namespace engine
