/*
 * Starts and waits for child processes, and tells the program about itself: its arguments, paths,
 * environment and standard streams. A start that will be waited for leaves the child's process
 * handle in the caller's record, and wait_process takes it out and closes it. Text is UTF-8
 * towards the callers and UTF-16 in the system calls. The stream questions ask the system's
 * standard handles, not the C runtime's streams, so attaching a console has to set both.
 */
#include "plat/process.h"

#include <cstdio>

#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include "plat/win32/command_line.h"
#include "plat/win32/utf.h"

namespace plat {

Result<void> start_process(const std::string& exe, const std::vector<std::string>& args, const std::string& work_dir,
                           StartedProcess* waitable) {
  std::wstring line = command_line(exe, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring dir = to_utf16(work_dir);
  // A successor that is waited for writes on where this process writes: its standard handles
  // are handed down (a program without a console gets them only so).
  BOOL inherit = FALSE;
  if (waitable) {
    HANDLE handles[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
    for (HANDLE h : handles)
      if (h != nullptr && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles[0];
    startup.hStdOutput = handles[1];
    startup.hStdError = handles[2];
    inherit = TRUE;
  }
  // With no module name the program is taken from the start of the command line. The call may
  // write into that buffer, so it gets the string's own storage. An empty work_dir passes null,
  // and the child starts in this process's current folder.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr, dir.empty() ? nullptr : dir.c_str(),
                      &startup, &info))
    return system_error(GetLastError());
  // Closing a handle does not end what it refers to: the child runs on, and only a waited-for
  // start keeps the process handle open.
  CloseHandle(info.hThread);
  if (waitable) {
    waitable->id = reinterpret_cast<intptr_t>(info.hProcess);
    return {};
  }
  CloseHandle(info.hProcess);
  return {};
}

// Clearing the id first makes a second call return 1 instead of waiting on a closed handle. A
// failed wait also gives 1, the same as a child that exits with 1.
int wait_process(StartedProcess& process) {
  HANDLE handle = reinterpret_cast<HANDLE>(process.id);
  process.id = 0;
  if (handle == nullptr) return 1;
  DWORD code = 1;
  if (WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(handle, &code)) code = 1;
  CloseHandle(handle);
  return static_cast<int>(code);
}

void pass_stop_on(const StartedProcess&) {}

std::vector<std::string> command_line_arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!list) return args;
  // Entry 0 is the program's own name, so the arguments begin at 1.
  for (int i = 1; i < count; ++i) args.push_back(to_utf8(list[i]));
  LocalFree(list);
  return args;
}

std::string executable_path() {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0) return std::string();
  return to_utf8(std::wstring_view(buffer.data(), n));
}

std::string full_path(const std::string& path) {
  std::wstring in = to_utf16(path);
  std::wstring buffer(1040, L'\0');
  DWORD n = GetFullPathNameW(in.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  // On success n leaves out the terminator and stays below the size. A result of 1500 units first
  // answers 1501, and the second call then answers 1500.
  if (n >= buffer.size()) {
    // Too long for the usual buffer: the answer is the size it needs.
    buffer.assign(n, L'\0');
    n = GetFullPathNameW(in.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n >= buffer.size()) n = 0;
  }
  if (n == 0) return std::string();
  return to_utf8(std::wstring_view(buffer.data(), n));
}

std::string environment_value(const char* name) {
  std::wstring key = to_utf16(name);
  // This size counts the terminator, the second call's answer does not: for "abc" 4, then 3. Unset
  // and empty variables both come back as an empty string.
  DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) return std::string();
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(key.c_str(), value.data(), n);
  return to_utf8(std::wstring_view(value.data(), n));
}

// The Windows heap hands large blocks back to the system by itself.
void return_large_blocks() {}

bool stream_attached(std::FILE* stream) {
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

namespace {

HANDLE handle_of(std::FILE* stream) {
  return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : stream == stdin ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

}  // namespace

bool stream_is_terminal(std::FILE* stream) {
  DWORD mode = 0;
  // The call succeeds only on a console handle, so a file or a pipe answers false.
  return GetConsoleMode(handle_of(stream), &mode) != 0;
}

size_t terminal_columns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(handle_of(stream), &info)) return 80;
  // The window's edges are inclusive: 0 to 119 is 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<size_t>(columns) : 80;
}

bool same_stream(std::FILE* a, std::FILE* b) {
  HANDLE one = handle_of(a), two = handle_of(b);
  if (one == two) return true;
  DWORD mode = 0;
  // Two handles on consoles: the console the program writes to.
  if (GetConsoleMode(one, &mode) && GetConsoleMode(two, &mode)) return true;
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  if (!GetFileInformationByHandle(one, &x) || !GetFileInformationByHandle(two, &y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

void attach_parent_console() {
  // Output a caller redirected stays where it goes, and the program stays out of the
  // caller's console.
  if (stream_attached(stdout)) return;
  const bool err = stream_attached(stderr);
  // Taken before attaching, which can replace the standard handles, so that a redirected stderr
  // can be put back.
  HANDLE err_handle = GetStdHandle(STD_ERROR_HANDLE);
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (err) SetStdHandle(STD_ERROR_HANDLE, err_handle);
  // The system's standard handles follow, so that the console is seen as a terminal.
  if (std::freopen("CONOUT$", "w", stdout))
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
  if (!err && std::freopen("CONOUT$", "w", stderr))
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
}

void exit_process(int code) {
  // ExitProcess bypasses the C runtime's own exit, so buffered output is written out first.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace plat
