#include "plat/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Seconds and nanoseconds since 1970 as FILETIME ticks.
uint64_t unix_time_to_ticks(const timespec& t) {
  int64_t ticks = (static_cast<int64_t>(t.tv_sec) + 11644473600LL) * 10000000LL + t.tv_nsec / 100;
  return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

bool sync_path(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

Error errno_error() { return system_error(static_cast<uint32_t>(errno)); }

std::string folder_of(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

}  // namespace

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

size_t read_at(std::FILE* file, uint64_t offset, void* data, size_t count) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(data, 1, count, file);
}

Result<std::FILE*> open_file(const std::string& path, const char* mode) {
  // Linux has no mandatory share modes; 'e' keeps the descriptor out of started programs.
  std::string m = std::string(mode) + "e";
  std::FILE* file = std::fopen(path.c_str(), m.c_str());
  if (!file) return errno_error();
  return file;
}

Result<void> make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return {};
  return errno_error();
}

Result<void> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return errno_error();
}

Result<FileFacts> file_info(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno_error();
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR, ErrorKind::Folder);
  FileFacts facts;
  facts.size = static_cast<uint64_t>(st.st_size);
  facts.write_ticks = unix_time_to_ticks(st.st_mtim);
  facts.unix_seconds = ticks_to_unix_seconds(facts.write_ticks);
  return facts;
}

void start_writeback(std::FILE* file, uint64_t offset, uint64_t length) {
#ifdef __linux__
  ::sync_file_range(::fileno(file), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)file, (void)offset, (void)length;
#endif
}

Result<void> move_replace(const std::string& source, const std::string& target) {
  // The data must be on disk before the new name points at it.
  sync_path(source, O_RDONLY);
  Result<void> moved = move_flushed(source, target);
  if (moved) sync_path(folder_of(target), O_RDONLY | O_DIRECTORY);
  return moved;
}

Result<void> move_running_executable(const std::string& source, const std::string& target, const std::string&) {
  // One rename over the running file: no instant without an executable at target, which
  // moving it aside first would leave between two renames.
  return move_replace(source, target);
}

std::vector<Result<void>> flush_files(const std::vector<std::FILE*>& files) {
  std::vector<Result<void>> answers(files.size());
  std::vector<uint32_t> errors(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::fflush(files[i]) != 0) errors[i] = static_cast<uint32_t>(errno ? errno : EIO);
  }
#ifdef __linux__
  // Every file's writeback is under way before the first wait, so the disk gets the whole
  // batch at once and each fdatasync below mostly finds its data written: measured on
  // ext4, a third less than fdatasync alone, and below syncfs, which would also wait for
  // whatever else the file system holds.
  for (std::FILE* file : files) ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  for (size_t i = 0; i < files.size(); ++i) {
    if (errors[i] == 0 && ::fdatasync(::fileno(files[i])) != 0) errors[i] = static_cast<uint32_t>(errno);
    if (errors[i] != 0) answers[i] = system_error(errors[i]);
  }
  return answers;
}

Result<void> move_flushed(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) == 0) return {};
  int e = errno;
  return system_error(static_cast<uint32_t>(e), (e == EBUSY || e == ETXTBSY) ? ErrorKind::InUse : ErrorKind::Failed);
}

Result<void> sync_parent_folder(const std::string& path) {
  int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error();
  Result<void> synced;
  if (::fsync(fd) != 0) synced = errno_error();
  ::close(fd);
  return synced;
}

std::string fold_name_case(const std::string& name) { return name; }

}  // namespace plat
