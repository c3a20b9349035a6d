/*
 * Pairs a mutex with a condition variable, so that a thread between monitor_enter and
 * monitor_leave can wait for a change.
 */
#include "plat/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plat {

struct Monitor {
  std::mutex mutex;
  std::condition_variable changed;
};

void MonitorDeleter::operator()(Monitor* monitor) const { delete monitor; }

MonitorPtr create_monitor() { return MonitorPtr(new Monitor()); }

void monitor_enter(Monitor& monitor) { monitor.mutex.lock(); }

void monitor_leave(Monitor& monitor) { monitor.mutex.unlock(); }

void monitor_wait(Monitor& monitor, uint32_t timeout_ms) {
  // The caller holds the mutex and keeps holding it afterwards.
  std::unique_lock<std::mutex> lock(monitor.mutex, std::adopt_lock);
  if (timeout_ms == WAIT_FOREVER)
    monitor.changed.wait(lock);
  else
    monitor.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms));
  // Gives up the lock without unlocking; otherwise the destructor would unlock the mutex and the
  // caller's monitor_leave would do so a second time.
  lock.release();
}

void monitor_wake_all(Monitor& monitor) { monitor.changed.notify_all(); }

}  // namespace plat
