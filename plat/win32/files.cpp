#include "plat/files.h"

#include <share.h>
#include <windows.h>

#include "plat/win32/utf.h"

namespace plat {

bool file_exists(const std::string& path) {
  return GetFileAttributesW(to_utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(to_utf16(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::FILE* open_file(const std::string& path, const char* mode) {
  // Others may read the file while it is open, but not write it.
  return _wfsopen(to_utf16(path).c_str(), to_utf16(mode).c_str(), _SH_DENYWR);
}

bool make_dir(const std::string& path) {
  if (CreateDirectoryW(to_utf16(path).c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS;
}

bool remove_file(const std::string& path) { return DeleteFileW(to_utf16(path).c_str()) != 0; }

bool file_info(const std::string& path, uint64_t& size, uint64_t& write_ticks, int64_t& unix_seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(to_utf16(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) + data.nFileSizeLow;
  write_ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) + data.ftLastWriteTime.dwLowDateTime;
  unix_seconds = ticks_to_unix_seconds(write_ticks);
  return true;
}

// Windows has no request to start the writeback of a range; its cache manager's lazy
// writer already writes dirty pages out behind the writer, about a second after they change.
void start_writeback(std::FILE*, uint64_t, uint64_t) {}

Move move_replace(const std::string& source, const std::string& target, uint32_t& error) {
  std::wstring to = to_utf16(target);
  SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (MoveFileExW(to_utf16(source).c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Move::Ok;
  DWORD e = GetLastError();
  error = e;
  return (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || e == ERROR_ACCESS_DENIED) ? Move::InUse
                                                                                                 : Move::Failed;
}

std::string fold_name_case(const std::string& name) {
  std::wstring wide = to_utf16(name);
  if (wide.empty()) return name;
  // Upper case, as the file system's own table folds names (also beyond ASCII).
  std::wstring folded(wide.size(), L'\0');
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                        folded.data(), static_cast<int>(folded.size()), nullptr, nullptr, 0);
  if (n <= 0) return name;
  folded.resize(static_cast<size_t>(n));
  return to_utf8(folded);
}

}  // namespace plat
