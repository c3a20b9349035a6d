/*
 * Implements the tests' platform helpers with POSIX file calls, and gives the error number and
 * texts expected on this system.
 */
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/platform_support.h"

#include "support/child_process.h"

std::string test_program(const std::string& name) { return std::string(FNH_TEST_PROGRAM_DIR) + "/" + name; }

bool set_write_time(const std::string& path, int64_t unix_seconds) {
  // Access time first, then modification time, both on the whole second.
  timespec times[2] = {{static_cast<time_t>(unix_seconds), 0}, {static_cast<time_t>(unix_seconds), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool make_read_only(const std::string& path) { return ::chmod(path.c_str(), 0444) == 0; }

struct HeldFile {
  int fd = -1;
  ~HeldFile() {
    if (fd >= 0) ::close(fd);
  }
};

std::shared_ptr<HeldFile> hold_file(const std::string& path) {
  auto held = std::make_shared<HeldFile>();
  held->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The result is not null even when the open failed; fd is then -1 and the destructor closes
  // nothing.
  return held;
}

bool held_files_block_replacement() { return false; }

uint32_t missing_file_error() { return ENOENT; }

// The folder flag goes unused, as POSIX links do not record the kind of their target.
bool make_symlink(const std::string& target, const std::string& link, bool) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool make_hard_link(const std::string& target, const std::string& link) {
  return ::link(target.c_str(), link.c_str()) == 0;
}

bool is_link(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone still counts, while a missing
  // path gives false.
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string coded(const std::string& text, int32_t) { return text; }

std::string refused_text() { return "could not connect: Connection refused"; }

void use_system_proxy(const std::string& host_and_port) {
  // An empty value must stay empty, without the scheme, for set_child_environment to remove the
  // variable.
  set_child_environment("HTTPS_PROXY", host_and_port.empty() ? std::string() : "http://" + host_and_port);
}
