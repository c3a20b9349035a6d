#pragma once
// A lock with one condition, for hand-offs between threads that happen thousands of
// times a second (a download's receiving thread, its writer and its hashers).
//
// On Linux it is std::mutex with std::condition_variable. In the Windows build those come
// from mingw-w64's thread library, which makes every lock, wait and wake a call on a
// kernel object: under Wine each is a round trip to wineserver, tens of thousands per
// GiB. The system's slim reader/writer lock and condition variable stay in user space
// unless a thread really has to sleep.
#include <cstdint>
#include <memory>

namespace plat {

// Defined by each platform.
struct Monitor;

struct MonitorDeleter {
  void operator()(Monitor* monitor) const;
};
using MonitorPtr = std::unique_ptr<Monitor, MonitorDeleter>;

MonitorPtr create_monitor();

void monitor_enter(Monitor& monitor);
void monitor_leave(Monitor& monitor);
// With the monitor entered: leaves it, sleeps until woken or timeout_ms has passed, and
// enters it again. A wait can also end without either: the caller checks its condition.
void monitor_wait(Monitor& monitor, uint32_t timeout_ms);
inline constexpr uint32_t WAIT_FOREVER = UINT32_MAX;
// Wakes every thread waiting on the monitor.
void monitor_wake_all(Monitor& monitor);

// The monitor entered for a scope; unlock and lock leave and enter it in between.
struct MonitorLock {
  explicit MonitorLock(Monitor& m) : monitor(m) { monitor_enter(m); }
  ~MonitorLock() {
    if (held) monitor_leave(monitor);
  }
  MonitorLock(const MonitorLock&) = delete;
  MonitorLock& operator=(const MonitorLock&) = delete;

  void unlock() {
    monitor_leave(monitor);
    held = false;
  }
  void lock() {
    monitor_enter(monitor);
    held = true;
  }
  // Waits until ready() holds (checked with the monitor entered).
  template <typename Ready>
  void wait_until(Ready ready) {
    while (!ready()) monitor_wait(monitor, WAIT_FOREVER);
  }

  Monitor& monitor;
  bool held = true;
};

}  // namespace plat
