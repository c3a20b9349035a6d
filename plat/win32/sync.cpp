#include "plat/sync.h"

#include <windows.h>

namespace plat {

struct Monitor {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

void MonitorDeleter::operator()(Monitor* monitor) const { delete monitor; }

MonitorPtr create_monitor() { return MonitorPtr(new Monitor()); }

void monitor_enter(Monitor& monitor) { AcquireSRWLockExclusive(&monitor.lock); }

void monitor_leave(Monitor& monitor) { ReleaseSRWLockExclusive(&monitor.lock); }

void monitor_wait(Monitor& monitor, uint32_t timeout_ms) {
  // A time-out or a spurious wake both come back with the lock held again.
  SleepConditionVariableSRW(&monitor.changed, &monitor.lock, timeout_ms == WAIT_FOREVER ? INFINITE : timeout_ms, 0);
}

void monitor_wake_all(Monitor& monitor) { WakeAllConditionVariable(&monitor.changed); }

}  // namespace plat
