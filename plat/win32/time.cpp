#include "plat/time.h"

#include <windows.h>

namespace plat {

void sleep_ms(uint32_t ms) { Sleep(ms); }

// Milliseconds since system start: for measuring intervals, unaffected by clock changes.
uint64_t tick_ms() { return GetTickCount64(); }

core::LocalTime local_time_now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  // The bias is UTC minus local time; daylight saving adds its own.
  TIME_ZONE_INFORMATION zone{};
  const DWORD kind = GetTimeZoneInformation(&zone);
  LONG bias = zone.Bias;
  if (kind == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (kind == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  if (kind == TIME_ZONE_ID_INVALID) bias = 0;
  return core::LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, static_cast<int>(-bias)};
}

}  // namespace plat
