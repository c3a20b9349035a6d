#include "plat/stop_signals.h"

#include <atomic>

#include <windows.h>

namespace plat {

namespace {

std::atomic<StopHandler> stop_handler{nullptr};
std::atomic<bool> seen{false};

// The system calls this on a thread of its own.
BOOL WINAPI console_event(DWORD event) {
  StopHandler handler = stop_handler.load();
  if (handler == nullptr) return FALSE;
  const bool closed = event == CTRL_CLOSE_EVENT;
  if (!closed && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // A second Ctrl+C means now: the default handler ends the process.
  if (seen.exchange(true)) return closed ? TRUE : FALSE;
  handler(closed ? StopSignal::ConsoleClosed : StopSignal::Interrupt);
  // After a close the process ends when this returns: the run gets the system's grace to
  // stop, and ends the process itself before it runs out.
  if (closed) Sleep(10000);
  return TRUE;
}

}  // namespace

void watch_stop_signals(StopHandler handler) {
  stop_handler.store(handler);
  SetConsoleCtrlHandler(console_event, TRUE);
}

}  // namespace plat
