#pragma once
#include <cstdint>

#include "core/local_time.h"

namespace plat {

using core::LocalTime;

void sleep_ms(uint32_t ms);
// Monotonic milliseconds, for differences only.
uint64_t tick_ms();
LocalTime local_time_now();

}  // namespace plat
