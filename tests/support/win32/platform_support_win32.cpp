#include <windows.h>

#include "plat/win32/utf.h"
#include "support/platform_support.h"

std::string test_program(const std::string& name) {
  // The programs sit beside the Unix path the build gave; Wine shows that tree as drive Z:.
  std::string dir = FNH_TEST_PROGRAM_DIR;
  // For the folder /build/tests and the name app this gives Z:\build\tests\app.exe.
  std::string path = "Z:" + dir + "/" + name + ".exe";
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool set_write_time(const std::string& path, int64_t unix_seconds) {
  HANDLE h = CreateFileW(plat::to_utf16(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // FILETIME counts 100 ns steps from 1601, Unix time seconds from 1970; the sum shifts the start
  // before scaling. Unix time 0 gives 116444736000000000, which is then split into two 32-bit
  // halves.
  uint64_t ticks = static_cast<uint64_t>(unix_seconds + 11644473600LL) * 10000000ULL;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
  CloseHandle(h);
  return ok;
}

bool make_read_only(const std::string& path) {
  return SetFileAttributesW(plat::to_utf16(path).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
}

struct HeldFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~HeldFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// The file stays held until the last shared_ptr goes. The result is not null even if opening
// failed; handle is then INVALID_HANDLE_VALUE.
std::shared_ptr<HeldFile> hold_file(const std::string& path) {
  auto held = std::make_shared<HeldFile>();
  // Read sharing only, as a game holds its data files: no delete or rename.
  held->handle = CreateFileW(plat::to_utf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  return held;
}

bool held_files_block_replacement() { return true; }

uint32_t missing_file_error() { return ERROR_FILE_NOT_FOUND; }

bool make_symlink(const std::string& target, const std::string& link, bool folder) {
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  return CreateSymbolicLinkW(plat::to_utf16(link).c_str(), plat::to_utf16(target).c_str(), flags) != 0;
}

bool make_hard_link(const std::string& target, const std::string& link) {
  return CreateHardLinkW(plat::to_utf16(link).c_str(), plat::to_utf16(target).c_str(), nullptr) != 0;
}

// Looks at the link itself, not its target. Junctions count as well, hard links do not.
bool is_link(const std::string& path) {
  DWORD attributes = GetFileAttributesW(plat::to_utf16(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string coded(const std::string& text, int32_t code) { return text + " [" + std::to_string(code) + "]"; }

std::string refused_text() { return "could not connect [12029]"; }

// Internet Options keeps the setting twice: as values, and as the connection settings
// record WinHTTP reads (a version, a counter, the flags, then the proxy, the bypass list
// and the script address, each as a length and its bytes).
void use_system_proxy(const std::string& host_and_port) {
  HKEY key = nullptr;
  const wchar_t* settings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  if (RegCreateKeyExW(HKEY_CURRENT_USER, settings, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  DWORD enable = host_and_port.empty() ? 0 : 1;
  RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
  if (host_and_port.empty()) {
    RegDeleteValueW(key, L"ProxyServer");
  } else {
    std::wstring server = plat::to_utf16(host_and_port);
    RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                   static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
  std::string record;
  auto word = [&record](uint32_t value) { record.append(reinterpret_cast<const char*>(&value), 4); };
  word(0x46);
  word(1);
  word(host_and_port.empty() ? 0x1 : 0x3);  // direct, and the proxy when there is one
  word(static_cast<uint32_t>(host_and_port.size()));
  record += host_and_port;
  word(0);  // no bypass list
  word(0);  // no script
  record.append(32, '\0');
  const std::wstring connections = std::wstring(settings) + L"\\Connections";
  if (RegCreateKeyExW(HKEY_CURRENT_USER, connections.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, reinterpret_cast<const BYTE*>(record.data()),
                 static_cast<DWORD>(record.size()));
  RegCloseKey(key);
}
