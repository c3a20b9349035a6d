#include "plat/process.h"

#include <cstdio>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace plat {

Result<void> start_process(const std::string& exe, const std::vector<std::string>& args, const std::string& work_dir,
                           StartedProcess* waitable) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!work_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  // The child starts with no signal blocked, whatever this thread has blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return system_error(static_cast<uint32_t>(rc));
  if (waitable) {
    waitable->id = pid;
    return {};
  }
  // Nobody waits for the child, but it must not linger as a zombie.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return {};
}

int wait_process(StartedProcess& process) {
  int status = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(static_cast<pid_t>(process.id), &status, 0);
  } while (got < 0 && errno == EINTR);
  process.id = 0;
  if (got < 0) return 1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void pass_stop_on(const StartedProcess& process) {
  if (process.id > 0) ::kill(static_cast<pid_t>(process.id), SIGTERM);
}

std::vector<std::string> command_line_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::string executable_path() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string full_path(const std::string& path) {
  if (path.empty()) return std::string();
  std::string joined = path;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return std::string();
    joined = std::string(cwd) + "/" + path;
  }
  // Resolve "." and ".." by name, as the Windows full-path service does; the path need not exist.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find_first_of("/\\", start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

void return_large_blocks() {
  // glibc starts by mapping blocks from 128 KiB on, but raises that bound to the size of
  // each mapped block freed, up to 32 MiB: after the file list's text is freed, the
  // manifest and the check's tables are carved from the heap, whose holes are never
  // handed back. Setting the bound keeps it where it starts.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

bool stream_attached(std::FILE* stream) { return ::fcntl(::fileno(stream), F_GETFD) != -1; }

bool stream_is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

size_t terminal_columns(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

bool same_stream(std::FILE* a, std::FILE* b) {
  struct stat one {}, two {};
  if (::fstat(::fileno(a), &one) != 0 || ::fstat(::fileno(b), &two) != 0) return false;
  return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

void attach_parent_console() {}

void exit_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace plat
