#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <vector>

#include "plat/files.h"
#include "plat/win32/utf.h"

namespace plat {

namespace {

Error failed(DWORD error) {
  return system_error(error, error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? ErrorKind::InUse
                                                                                                : ErrorKind::Failed);
}

Error folder_in_the_way() { return system_error(ERROR_DIRECTORY, ErrorKind::Folder); }

// A link to a folder (a junction or a directory symbolic link) goes with
// RemoveDirectory, which removes the link and leaves its target alone.
bool remove_link(const std::wstring& path, DWORD attributes) {
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str()) != 0;
  return DeleteFileW(path.c_str()) != 0;
}

HANDLE open_handle(const std::wstring& path, DWORD disposition, bool readers) {
  // FILE_FLAG_OPEN_REPARSE_POINT: a reparse point that appears after the check is
  // opened itself, and then found by its attributes, instead of being followed.
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, readers ? FILE_SHARE_READ : 0, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Asked as two small queries rather than GetFileInformationByHandle, whose volume serial
// number Wine fetches from its mount manager: a round trip to another process for every
// download's temporary file.
bool plain_and_alone(HANDLE handle) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return false;
  if ((basic.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || standard.Directory)
    return false;
  return standard.NumberOfLinks <= 1;
}

}  // namespace

Result<std::FILE*> open_plain_file(const std::string& path, PlainMode mode) {
  std::wstring wide = to_utf16(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !reparse) return folder_in_the_way();
    if (reparse && !remove_link(wide, attributes)) return failed(GetLastError());
  }
  HANDLE handle = open_handle(wide, OPEN_ALWAYS, mode.readers);
  if (handle == INVALID_HANDLE_VALUE) return failed(GetLastError());
  if (!plain_and_alone(handle)) {
    CloseHandle(handle);
    DWORD now = GetFileAttributesW(wide.c_str());
    if (!remove_link(wide, now == INVALID_FILE_ATTRIBUTES ? 0 : now)) return failed(GetLastError());
    handle = open_handle(wide, CREATE_NEW, mode.readers);
    if (handle == INVALID_HANDLE_VALUE) return failed(GetLastError());
  }
  if (!mode.keep && (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                     !SetEndOfFile(handle))) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    return failed(error);
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return failed(ERROR_TOO_MANY_OPEN_FILES);
  }
  std::FILE* file = _fdopen(fd, "r+b");
  if (!file) {
    _close(fd);
    return failed(ERROR_TOO_MANY_OPEN_FILES);
  }
  return file;
}

std::string folder_identity(const std::string& path) {
  // Backup semantics open a folder. Whatever spelling reached it (a junction, a symbolic
  // link, a substituted drive, a short name, letter case), the handle is the folder's
  // own: its volume and file index name it, as its final path does on Windows itself;
  // under Wine the final path keeps a host link's own name, the index does not.
  HANDLE handle = CreateFileW(to_utf16(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::string();
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
               (info.nFileIndexHigh != 0 || info.nFileIndexLow != 0);
  std::string identity;
  if (known) {
    identity = "vol" + std::to_string(info.dwVolumeSerialNumber) + "_id" +
               std::to_string((static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  } else {
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > 0 && n < buffer.size()) identity = fold_name_case(to_utf8(std::wstring(buffer.data(), n)));
  }
  CloseHandle(handle);
  return identity;
}

namespace {

void walk(const std::wstring& folder, const std::string& relative, const std::wstring& suffix,
          const std::function<void(const std::string&)>& found, int depth) {
  if (depth > 64) return;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    std::string rel = relative.empty() ? to_utf8(name) : relative + "/" + to_utf8(name);
    bool folder_entry = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (folder_entry) {
      if (!reparse) walk(folder + L"\\" + name, rel, suffix, found, depth + 1);
    } else if (name.size() >= suffix.size() &&
               CompareStringOrdinal(name.c_str() + name.size() - suffix.size(), static_cast<int>(suffix.size()),
                                    suffix.c_str(), static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL) {
      found(rel);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

void find_files_ending(const std::string& folder, const std::string& suffix,
                       const std::function<void(const std::string&)>& found) {
  walk(to_utf16(folder), std::string(), to_utf16(suffix), found, 0);
}

}  // namespace plat
