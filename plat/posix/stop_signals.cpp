#include "plat/stop_signals.h"

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace plat {

namespace {

StopSignal kind_of(int signal) {
  switch (signal) {
    case SIGINT:
      return StopSignal::Interrupt;
    case SIGTERM:
      return StopSignal::Terminate;
    default:
      return StopSignal::Hangup;
  }
}

void watch(sigset_t set, StopHandler handler) {
  int signal = 0;
  if (sigwait(&set, &signal) != 0) return;
  handler(kind_of(signal));
  // A second request means now: the default action, which ends the process.
  if (sigwait(&set, &signal) != 0) return;
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace

void watch_stop_signals(StopHandler handler) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Blocked here, so in every thread started from now on: only the watcher takes them.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread(watch, set, handler).detach();
}

}  // namespace plat
