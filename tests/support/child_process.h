#pragma once
// A program a test starts and may kill outright, the way a crash, a power cut or the
// task manager would end it: no handler runs, nothing is flushed or closed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ChildProcess;
// Kills a child that still runs, then frees it.
struct ChildDeleter {
  void operator()(ChildProcess* child) const;
};
using ChildPtr = std::unique_ptr<ChildProcess, ChildDeleter>;

// Starts exe with these arguments, its standard streams on the null device, or its
// standard output and error into output_path when one is given (standard error into
// error_path instead when that is given too); null when it could not be started.
ChildPtr start_child(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& output_path = std::string(), const std::string& error_path = std::string());
// Waits up to ms for the child to end; true when it has (exit_code then holds its code).
bool wait_child(ChildProcess& child, uint32_t ms, int& exit_code);
// Ends the child at once (SIGKILL, TerminateProcess) and waits until it is gone. True
// when it was still running.
bool kill_child(ChildProcess& child);

// Asks the child to stop as a terminal or a service manager does: SIGTERM, or SIGINT (Ctrl-C)
// when interrupt is set. False where there is no such request to send (Windows, whose console
// events reach only programs attached to the sender's console).
bool stop_child(ChildProcess& child, bool interrupt);

// Asks the child's updater window to close, as its close glyph or Alt+F4 would; false
// when it has no such window (yet), or on systems where the tests run it without one.
bool close_child_window(ChildProcess& child);

// Sets (or with an empty value removes) a variable for the children started afterwards.
void set_child_environment(const std::string& name, const std::string& value);

// The bytes of a file another process holds open for writing (the session log of a
// running updater), or empty.
std::string read_shared(const std::string& path);
