#include "plat/game_running.h"

#include <atomic>

#include <windows.h>
#include <tlhelp32.h>

#include "core/names.h"
#include "plat/win32/game_running_testing.h"
#include "plat/win32/utf.h"

namespace plat {

namespace {

bool same_ignoring_ascii_case(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return true;
}

constexpr DWORD LONGEST_PATH = 32768;
std::atomic<DWORD> first_buffer{1024};

// The image path at any length: a game in a deep folder (the program is long-path aware)
// has a path longer than the usual buffer. Empty when it cannot be read.
std::wstring image_path(HANDLE process) {
  for (DWORD size = first_buffer.load();; size *= 2) {
    std::wstring path(size, L'\0');
    DWORD length = size;
    if (QueryFullProcessImageNameW(process, 0, path.data(), &length)) return path.substr(0, length);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size >= LONGEST_PATH) return std::wstring();
  }
}

// A game of that name that cannot be inspected (another user's) counts as running.
bool runs_from(DWORD pid, const std::wstring& expected) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return true;
  const std::wstring path = image_path(process);
  bool same = !path.empty() && same_ignoring_ascii_case(path, expected);
  CloseHandle(process);
  return same;
}

}  // namespace

void set_first_path_buffer_for_testing(uint32_t units) { first_buffer = units ? units : 1024; }

bool game_running(const std::string& game_exe_path) {
  std::wstring expected = to_utf16(game_exe_path);
  std::wstring name = to_utf16(core::GAME_EXE_NAME);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool running = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry)) {
    if (!same_ignoring_ascii_case(entry.szExeFile, name)) continue;
    running = runs_from(entry.th32ProcessID, expected);
  }
  CloseHandle(snapshot);
  return running;
}

}  // namespace plat
