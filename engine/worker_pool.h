#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

inline constexpr uint64_t MAX_WORKERS = 3;

// Runs task(0) .. task(count - 1) on up to MAX_WORKERS threads, each with its own open
// session installed as its current_session; indexes start in ascending order. progress
// (may be empty) is called every 100 ms while tasks run and once after the joins.
void run_parallel(uint64_t count, const std::function<void(uint64_t)>& task,
                  const std::function<void()>& progress);
