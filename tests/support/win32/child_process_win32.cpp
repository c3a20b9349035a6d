#include "support/child_process.h"

#include <windows.h>

#include "plat/win32/command_line.h"
#include "plat/win32/utf.h"

struct ChildProcess {
  HANDLE process = nullptr;
};

void ChildDeleter::operator()(ChildProcess* child) const {
  if (!child) return;
  // Killing needs the open handle, so it comes before CloseHandle; for a child that has already
  // ended it does nothing.
  kill_child(*child);
  if (child->process) CloseHandle(child->process);
  delete child;
}

ChildPtr start_child(const std::string& exe, const std::vector<std::string>& args, const std::string& output_path,
                     const std::string& error_path) {
  std::wstring line = plat::command_line(exe, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE output = INVALID_HANDLE_VALUE, error = INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto create = [&](const std::string& path) {
    return CreateFileW(plat::to_utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  if (!output_path.empty()) {
    output = create(output_path);
    if (output == INVALID_HANDLE_VALUE) return nullptr;
    if (!error_path.empty()) error = create(error_path);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = output;
    startup.hStdError = error != INVALID_HANDLE_VALUE ? error : output;
  }
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, output != INVALID_HANDLE_VALUE,
                                CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
  if (!started) return nullptr;
  CloseHandle(info.hThread);
  ChildPtr child(new ChildProcess());
  child->process = info.hProcess;
  return child;
}

// On a timeout exit_code is left untouched. With ms 0 this only asks whether the child has ended.
bool wait_child(ChildProcess& child, uint32_t ms, int& exit_code) {
  if (WaitForSingleObject(child.process, ms) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(child.process, &code);
  exit_code = static_cast<int>(code);
  return true;
}

namespace {

// Wine's crypt32 takes a named semaphore around each process's first look at the root
// certificates and gives it back after; a process killed in between leaves it taken, and
// every later certificate check in the prefix (every test's TLS, the next updater's first
// request) then waits for ever. A kill holds the semaphore itself, so that no child dies
// holding it. Windows has no such semaphore: nothing is opened or waited for there.
struct WineRootCertificateGuard {
  WineRootCertificateGuard() {
    semaphore = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, L"crypt32_root_semaphore");
    if (semaphore && WaitForSingleObject(semaphore, 60000) != WAIT_OBJECT_0) {
      CloseHandle(semaphore);
      // After a minute without the semaphore the kill goes on without it; null keeps the
      // destructor from releasing what was not taken.
      semaphore = nullptr;
    }
  }
  ~WineRootCertificateGuard() {
    if (!semaphore) return;
    ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
  }
  WineRootCertificateGuard(const WineRootCertificateGuard&) = delete;
  WineRootCertificateGuard& operator=(const WineRootCertificateGuard&) = delete;
  HANDLE semaphore = nullptr;
};

}  // namespace

// True only if the child was still running and had to be ended.
bool kill_child(ChildProcess& child) {
  if (WaitForSingleObject(child.process, 0) == WAIT_OBJECT_0) return false;
  const WineRootCertificateGuard guard;
  TerminateProcess(child.process, 137);
  // TerminateProcess returns before the process is gone. The wait ends before guard releases the
  // semaphore.
  WaitForSingleObject(child.process, INFINITE);
  return true;
}

bool stop_child(ChildProcess&, bool) { return false; }

bool close_child_window(ChildProcess& child) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{GetProcessId(child.process), nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        // Both process and class must match, so an updater window of another process is left
        // alone.
        if (pid != s->pid || std::wstring(name) != L"FNHUpdaterWnd") return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  // The message is only queued: true does not mean that the child has closed.
  return search.found && PostMessageW(search.found, WM_CLOSE, 0, 0);
}

void set_child_environment(const std::string& name, const std::string& value) {
  // An empty value removes the variable.
  SetEnvironmentVariableW(plat::to_utf16(name).c_str(), value.empty() ? nullptr : plat::to_utf16(value).c_str());
}

std::string read_shared(const std::string& path) {
  // Sharing writes and deletes lets a log be read while a child still has it open. A file that
  // cannot be opened reads as empty.
  HANDLE file = CreateFileW(plat::to_utf16(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}
