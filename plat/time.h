#pragma once
#include <cstdint>

namespace plat {

struct LocalTime {
  int year, month, day, hour, minute, second;
};

void sleep_ms(uint32_t ms);
// Monotonic milliseconds, for differences only.
uint64_t tick_ms();
LocalTime local_time_now();

}  // namespace plat
