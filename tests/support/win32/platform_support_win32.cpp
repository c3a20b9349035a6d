#include <windows.h>

#include "plat/win32/utf.h"
#include "support/platform_support.h"

std::string test_program(const std::string& name) {
  // The programs sit beside the Unix path the build gave; Wine shows that tree as drive Z:.
  std::string dir = FNH_TEST_PROGRAM_DIR;
  std::string path = "Z:" + dir + "/" + name + ".exe";
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool set_write_time(const std::string& path, int64_t unix_seconds) {
  HANDLE h = CreateFileW(plat::to_utf16(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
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

bool is_link(const std::string& path) {
  DWORD attributes = GetFileAttributesW(plat::to_utf16(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
