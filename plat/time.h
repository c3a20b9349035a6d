#pragma once
// Clocks and sleeps: monotonic milliseconds and the local time.
#include <cstdint>

#include "core/local_time.h"

namespace plat {

using core::LocalTime;

void sleep_ms(uint32_t ms);
// Monotonic milliseconds, for differences only.
uint64_t tick_ms();
LocalTime local_time_now();
// Wall-clock time now in Unix seconds.
int64_t unix_now();

}  // namespace plat
