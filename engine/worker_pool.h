#pragma once
// The worker pool: a run's tasks on up to three threads, each with its own session.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "plat/http.h"

namespace engine {

inline constexpr uint64_t MAX_WORKERS = 3;

// Runs task(session, 0) .. task(session, count - 1) on up to MAX_WORKERS threads, each
// with its own session open to host, which it passes to each of its tasks; indexes
// start in ascending order. progress (may be empty) is called every 100 ms while
// tasks run and once after the joins. Once stop is requested no further task starts,
// and the sessions' requests end as Cancelled.
using PoolTask = std::function<void(plat::Session& session, uint64_t index)>;
void run_parallel(const std::string& host, core::StopToken stop, uint64_t count, const PoolTask& task,
                  const std::function<void()>& progress);

}  // namespace engine
