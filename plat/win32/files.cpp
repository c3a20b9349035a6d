#include "plat/files.h"

#include <io.h>
#include <share.h>
#include <windows.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "plat/name_case.h"
#include "plat/win32/utf.h"

namespace plat {

namespace {

Error last_error() { return system_error(GetLastError()); }

}  // namespace

bool file_exists(const std::string& path) {
  return GetFileAttributesW(to_utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(to_utf16(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

size_t read_at(std::FILE* file, uint64_t offset, void* data, size_t count) {
  if (_fseeki64(file, static_cast<long long>(offset), SEEK_SET) != 0) return 0;
  return std::fread(data, 1, count, file);
}

Result<std::FILE*> open_file(const std::string& path, const char* mode) {
  // Others may read the file while it is open, but not write it. A failed open leaves
  // the system's own number for GetLastError (none when the C runtime refused the mode).
  std::wstring wide = to_utf16(path);
  std::wstring wide_mode = to_utf16(mode);
  SetLastError(0);
  std::FILE* file = _wfsopen(wide.c_str(), wide_mode.c_str(), _SH_DENYWR);
  if (file) return file;
  DWORD error = GetLastError();
  return system_error(error ? error : ERROR_OPEN_FAILED);
}

Result<void> make_dir(const std::string& path) {
  if (CreateDirectoryW(to_utf16(path).c_str(), nullptr)) return {};
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return {};
  return system_error(error);
}

Result<void> remove_file(const std::string& path) {
  if (DeleteFileW(to_utf16(path).c_str())) return {};
  return last_error();
}

Result<FileFacts> file_info(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(to_utf16(path).c_str(), GetFileExInfoStandard, &data)) return last_error();
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return system_error(ERROR_DIRECTORY, ErrorKind::Folder);
  FileFacts facts;
  facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) + data.nFileSizeLow;
  facts.write_ticks =
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) + data.ftLastWriteTime.dwLowDateTime;
  facts.unix_seconds = ticks_to_unix_seconds(facts.write_ticks);
  return facts;
}

// Windows has no request to start the writeback of a range; its cache manager's lazy
// writer already writes dirty pages out behind the writer, about a second after they change.
void start_writeback(std::FILE*, uint64_t, uint64_t) {}

namespace {

constexpr size_t FLUSH_THREADS = 3;

void flush_range(const std::vector<std::FILE*>& files, std::vector<uint32_t>& errors, std::atomic<size_t>& next) {
  for (size_t i; (i = next.fetch_add(1)) < files.size();) {
    if (errors[i] != 0) continue;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(files[i])));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) errors[i] = GetLastError();
  }
}

}  // namespace

std::vector<Result<void>> flush_files(const std::vector<std::FILE*>& files) {
  std::vector<uint32_t> errors(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::fflush(files[i]) != 0) errors[i] = ERROR_WRITE_FAULT;
  }
  // FlushFileBuffers waits for one file at a time; a few at once let the system write
  // them together (a batch of 64 files of 1 MiB under Wine: 2.2 ms a file alone, 0.8 ms
  // from three threads). There is no flush of a whole volume without administrator rights.
  std::atomic<size_t> next{0};
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < FLUSH_THREADS && t < files.size(); ++t) {
    try {
      helpers.emplace_back(flush_range, std::cref(files), std::ref(errors), std::ref(next));
    } catch (const std::system_error&) {
      break;  // fewer helpers: this thread flushes what they leave
    }
  }
  flush_range(files, errors, next);
  for (std::thread& helper : helpers) helper.join();
  std::vector<Result<void>> answers(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    if (errors[i] != 0) answers[i] = system_error(errors[i]);
  return answers;
}

Result<void> move_flushed(const std::string& source, const std::string& target) {
  std::wstring to = to_utf16(target);
  SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (MoveFileExW(to_utf16(source).c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  DWORD e = GetLastError();
  bool in_use = e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || e == ERROR_ACCESS_DENIED;
  return system_error(e, in_use ? ErrorKind::InUse : ErrorKind::Failed);
}

// MOVEFILE_WRITE_THROUGH has already made each rename durable on Windows; Wine ignores
// it and renames alone, but flushes a folder handle (fsync of the folder), so the folder
// is flushed all the same, at the cost of one flush per folder and batch. A system that
// refuses it has the write-through rename still, so a refusal fails nothing.
Result<void> sync_parent_folder(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {};
  HANDLE folder = CreateFileW(to_utf16(path.substr(0, cut)).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder != INVALID_HANDLE_VALUE) {
    FlushFileBuffers(folder);
    CloseHandle(folder);
  }
  return {};
}

Result<void> move_replace(const std::string& source, const std::string& target) {
  // The data must be on disk before the new name points at it: a rename written through
  // does not flush the renamed file's own data.
  HANDLE handle = CreateFileW(to_utf16(source).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    FlushFileBuffers(handle);
    CloseHandle(handle);
  }
  Result<void> moved = move_flushed(source, target);
  if (moved) (void)sync_parent_folder(target);
  return moved;
}

Result<void> move_running_executable(const std::string& source, const std::string& target, const std::string& aside) {
  // A running executable can be renamed but not replaced: it steps aside first.
  Result<void> moved = move_replace(target, aside);
  if (!moved) return moved;
  moved = move_replace(source, target);
  if (!moved) (void)move_replace(aside, target);
  return moved;
}

std::string fold_name_case(const std::string& name) { return windows_upper_case(name); }

}  // namespace plat
