#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "plat/files.h"

namespace plat {

namespace {

Error failed(int error) {
  return system_error(static_cast<uint32_t>(error), error == EISDIR ? ErrorKind::Folder : ErrorKind::Failed);
}

// Anything but a plain file with one name is removed, so that a new file takes its place.
bool plain_and_alone(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

int open_fresh(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

Result<std::FILE*> open_plain_file(const std::string& path, PlainMode mode) {
  // O_NONBLOCK: a planted FIFO must not hold the open; it is replaced below anyway.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EISDIR) return failed(EISDIR);
  if (fd >= 0 && !plain_and_alone(fd)) {
    struct stat st;
    bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder) return failed(EISDIR);
    fd = -1;
    errno = ELOOP;
  }
  if (fd < 0) {
    // ELOOP: a symbolic link. The link itself goes, never what it points at.
    if (errno != ELOOP && errno != ENXIO) return failed(errno);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failed(errno);
    fd = open_fresh(path);
    if (fd < 0) return failed(errno);
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Linux has no mandatory share modes; an exclusive lock held for the file's life keeps
  // a second writer of this program out.
  if (!mode.readers && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    return system_error(static_cast<uint32_t>(error), error == EWOULDBLOCK ? ErrorKind::InUse : ErrorKind::Failed);
  }
  if (!mode.keep && ::ftruncate(fd, 0) != 0) {
    int error = errno;
    ::close(fd);
    return failed(error);
  }
  std::FILE* file = ::fdopen(fd, "r+b");
  if (!file) {
    int error = errno;
    ::close(fd);
    return failed(error);
  }
  return file;
}

std::string folder_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  // Device and inode: a bind mount or a link reaches the same pair, and letter case is
  // part of a Linux name, so /g/Fern and /g/fern stay two folders.
  return "dev" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "_ino" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

namespace {

void walk(const std::string& folder, const std::string& relative, const std::string& suffix,
          const std::function<void(const std::string&)>& found, int depth) {
  if (depth > 64) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const bool suffixed =
        name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    // The folder's own listing tells most file systems' kinds: a game folder of a
    // hundred thousand files is walked without asking about each file.
    unsigned char kind = entry->d_type;
    if (kind != DT_DIR && kind != DT_UNKNOWN && !suffixed) continue;
    std::string full = folder + "/" + std::string(name);
    if (kind == DT_UNKNOWN) {
      struct stat st;
      if (::lstat(full.c_str(), &st) != 0) continue;
      kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    std::string rel = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
    if (kind == DT_DIR) {
      walk(full, rel, suffix, found, depth + 1);
    } else if ((kind == DT_REG || kind == DT_LNK) && suffixed) {
      found(rel);
    }
  }
  ::closedir(dir);
}

}  // namespace

void find_files_ending(const std::string& folder, const std::string& suffix,
                       const std::function<void(const std::string&)>& found) {
  walk(folder, std::string(), suffix, found, 0);
}

}  // namespace plat
