#include "plat/time.h"

#include <windows.h>

namespace plat {

void sleep_ms(uint32_t ms) { Sleep(ms); }

uint64_t tick_ms() { return GetTickCount64(); }

core::LocalTime local_time_now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return core::LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace plat
