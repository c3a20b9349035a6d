/*
 * Sleeping, a millisecond tick and local wall time, all taken from the system's clocks.
 */
#include "plat/time.h"

#include <ctime>

namespace plat {

void sleep_ms(uint32_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep leaves the remaining time in t, so the retry sleeps just that.
  while (nanosleep(&t, &t) != 0) {
  }
}

uint64_t tick_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

core::LocalTime local_time_now() {
  time_t now = time(nullptr);
  tm parts{};
  localtime_r(&now, &parts);
  // tm_gmtoff is in seconds: 7200 becomes 120 minutes.
  return core::LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                         parts.tm_min,         parts.tm_sec,     static_cast<int>(parts.tm_gmtoff / 60)};
}

}  // namespace plat
