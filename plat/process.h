#pragma once
// The processes: starting a program, this process's own arguments, path and environment,
// and its end.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plat/error.h"

namespace plat {

// A started program that its starter waits for (the restarted updater of a console run).
struct StartedProcess {
  // The process id (POSIX) or the process handle (Windows); 0 for none.
  intptr_t id = 0;
};

// Starts the program with exactly these arguments in that working folder. Not waited for,
// unless waitable is given: it then names the process for wait_process.
Result<void> start_process(const std::string& exe, const std::vector<std::string>& args, const std::string& work_dir,
                           StartedProcess* waitable = nullptr);
// Waits until the process has ended and answers its exit code (128 + the signal's number for
// one a signal ended, as shells report it); the process is then forgotten.
int wait_process(StartedProcess& process);
// Passes a request to stop on to it (SIGTERM). Nothing on Windows, where a console's Ctrl+C
// and close reach every program attached to the console.
void pass_stop_on(const StartedProcess& process);

// The process's own arguments without the program name, in UTF-8.
std::vector<std::string> command_line_arguments();
// The running executable's full path, or empty.
std::string executable_path();
// The path made absolute against the current folder (no check that it exists).
std::string full_path(const std::string& path);
// The value of an environment variable, or empty.
std::string environment_value(const char* name);

// A run's large tables (a file list, a manifest, the check's entries) are megabytes that
// come and go: they are handed back to the system when freed instead of staying in the
// heap, where the next table may not fit the hole. Called once before a run; a system
// whose allocator does this by itself does nothing.
void return_large_blocks();

// True when the standard stream (stdout or stderr) leads somewhere: a terminal, a file, a
// pipe. A Windows program started from a shortcut has none.
bool stream_attached(std::FILE* stream);

// True when the stream is a terminal (a console on Windows), where a line can be rewritten
// in place.
bool stream_is_terminal(std::FILE* stream);
// The terminal's width in columns; 80 when it does not say.
size_t terminal_columns(std::FILE* stream);
// True when the two streams lead to the same place (one terminal, one file), so that a
// line written to both would be seen twice.
bool same_stream(std::FILE* a, std::FILE* b);

// Windows: where standard output leads nowhere (a program without a console, started from
// a console), joins the console of the program that started this one, so that standard
// output and error are seen there and its Ctrl+C and close reach this program too. Output a
// caller redirected is left alone. Elsewhere, where a program always shares its terminal,
// nothing.
void attach_parent_console();

// Ends the process at once with that code, standard output flushed. Threads still running
// (a worker left behind after its grace period) end with it; nothing is torn down under them.
[[noreturn]] void exit_process(int code);

}  // namespace plat
