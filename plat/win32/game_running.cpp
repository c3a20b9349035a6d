#include "plat/game_running.h"

#include <windows.h>
#include <tlhelp32.h>

#include "core/names.h"
#include "core/options.h"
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

// A game of that name that cannot be inspected (another user's) counts as running.
bool runs_from(DWORD pid, const std::wstring& expected) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return true;
  wchar_t path[520];
  DWORD length = 520;
  bool same = QueryFullProcessImageNameW(process, 0, path, &length) &&
              same_ignoring_ascii_case(std::wstring_view(path, length), expected);
  CloseHandle(process);
  return same;
}

}  // namespace

bool game_running() {
  std::wstring expected = to_utf16(game_exe_path);
  std::wstring name = to_utf16(GAME_EXE_NAME);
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
