// One updater per game folder off Windows: a lock file named like the Windows mutex, held
// with flock for the life of the process. The holder writes its window's id into it, so that a
// second start can bring that window forward.
#include "ui/posix/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "plat/md5.h"
#include "ui/posix/x11_display.h"
#include "ui/posix/x11_window.h"
#include "ui/texts.h"
#include "ui/window.h"

namespace ui {

namespace {

constexpr const char* LONG_NAME_PREFIX = "FNH_Updater_";

// Written by the thread that waits for a restarted updater's lock, read by the UI thread.
std::atomic<int> held_fd{-1};
std::atomic<unsigned long> own_window{0};

// The mutex name's namespace prefix ("Local\\") has no meaning here; the folder part, whose
// separators are already '_', names the file.
std::string lock_path(const std::string& name) {
  const size_t cut = name.find('\\');
  std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
  // A file name has at most NAME_MAX bytes: a deep game folder goes by a digest of its name.
  if (file.size() > NAME_MAX) {
    plat::Md5 md5;
    md5.update(file.data(), file.size());
    file = LONG_NAME_PREFIX + md5.finish_hex();
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  if (runtime != nullptr && *runtime == '/') {
    dir = runtime;
  } else {
    std::error_code ignored;
    dir = std::filesystem::temp_directory_path(ignored).string();
    if (dir.empty()) dir = "/tmp";
  }
  if (dir.back() != '/') dir += '/';
  return dir + file;
}

// Links are not followed: in a shared temporary folder somebody else's link must not make
// this program write into another file.
int open_lock(const std::string& path, int flags) { return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600); }

void write_window(int fd, unsigned long window) {
  const std::string text = std::to_string(window) + "\n";
  if (::ftruncate(fd, 0) != 0) return;
  ssize_t ignored = ::pwrite(fd, text.data(), text.size(), 0);
  (void)ignored;
}

}  // namespace

bool instance_taken(const std::string& name) {
  const int fd = open_lock(lock_path(name), O_RDWR | O_CREAT);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    held_fd = fd;
    return false;
  }
  if (errno != EWOULDBLOCK) {
    ::close(fd);
    return false;
  }
  // A restarted updater (--updated) carries on while the one it replaces still holds the
  // folder; it takes the lock over once that one has ended, as the Windows mutex stays held
  // by every handle to it.
  try {
    std::thread([fd] {
      if (::flock(fd, LOCK_EX) != 0) return;
      held_fd = fd;
      if (own_window != 0) write_window(fd, own_window);
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
  return true;
}

void note_instance_window(unsigned long window) {
  own_window = window;
  const int fd = held_fd;
  if (fd >= 0) write_window(fd, window);
}

void raise_other_instance(const std::string& name) {
  if (x11::connection().display == nullptr) return;
  const int fd = open_lock(lock_path(name), O_RDONLY);
  if (fd < 0) return;
  char buffer[32] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  ::close(fd);
  if (n <= 0) return;  // the other updater is still starting: it has no window yet
  const unsigned long id = std::strtoul(buffer, nullptr, 10);
  // An id left by an updater of another display, or reused since, is not raised.
  if (id == 0 || x11::window_class(static_cast<Window>(id)) != WINDOW_CLASS) return;
  x11::activate_window(static_cast<Window>(id));
}

}  // namespace ui
