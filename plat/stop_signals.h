#pragma once
// Requests to stop that come from outside the program: Ctrl-C, SIGTERM, a closed terminal
// or console. They stop the run as Cancel does instead of killing it mid-write.

namespace plat {

enum class StopSignal {
  None,
  Interrupt,      // Ctrl-C (SIGINT; Ctrl+C or Ctrl+Break on a Windows console)
  Terminate,      // SIGTERM
  Hangup,         // SIGHUP: the terminal went away
  ConsoleClosed,  // the Windows console window was closed
};

// Called on a thread of its own, once per process: the first request only. Must not wait
// for the run itself.
using StopHandler = void (*)(StopSignal signal);

// From now on the requests above call handler instead of ending the process; a second
// one ends the process at once, as it would have without this. POSIX: called on the main
// thread before any other thread exists, which the signals are blocked in from then on.
// Windows: only a program attached to a console receives them; after a console's close
// the system ends the process a few seconds later in any case.
void watch_stop_signals(StopHandler handler);

}  // namespace plat
