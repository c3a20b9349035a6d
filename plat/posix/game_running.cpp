#include "plat/game_running.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "core/names.h"

namespace plat {

namespace {

constexpr const char* DELETED_SUFFIX = " (deleted)";
// The kernel keeps at most this many bytes of a process name in /proc/<pid>/comm.
constexpr size_t COMM_LENGTH = 15;

std::string base_name(const std::string& path) {
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The path the kernel reports for a running program is fully resolved; the game's
// own path may pass through links, so both forms count.
std::string resolved_game_path(const std::string& game_exe_path) {
  std::string dir = game_exe_path.substr(0, game_exe_path.find_last_of('/') + 1);
  char buffer[PATH_MAX];
  if (dir.empty() || !::realpath(dir.c_str(), buffer)) return game_exe_path;
  std::string resolved(buffer);
  if (resolved.back() != '/') resolved += '/';
  return resolved + base_name(game_exe_path);
}

// The program name of a process whose executable link cannot be read: the first
// argument, or the kernel's shortened name when there are no arguments.
bool named_like_game(const std::string& proc) {
  std::string cmdline = read_text(proc + "/cmdline");
  if (!cmdline.empty()) return base_name(cmdline.substr(0, cmdline.find('\0'))) == core::GAME_EXE_NAME;
  std::string comm = read_text(proc + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return !comm.empty() && comm == std::string(core::GAME_EXE_NAME).substr(0, COMM_LENGTH);
}

bool process_is_game(const std::string& proc, const std::string& expected, const std::string& resolved) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink((proc + "/exe").c_str(), buffer, sizeof buffer - 1);
  if (n < 0) {
    // Another user's process cannot be inspected: one of the game's name counts.
    // Any other failure means the process has gone (or is a zombie holding nothing).
    return (errno == EACCES || errno == EPERM) && named_like_game(proc);
  }
  std::string exe(buffer, static_cast<size_t>(n));
  // A game whose executable was replaced while it runs still runs from this folder.
  std::string suffix = DELETED_SUFFIX;
  if (exe.size() > suffix.size() && exe.compare(exe.size() - suffix.size(), suffix.size(), suffix) == 0)
    exe.resize(exe.size() - suffix.size());
  if (base_name(exe) != core::GAME_EXE_NAME) return false;
  return exe == expected || exe == resolved;
}

bool all_digits(const char* name) {
  if (!*name) return false;
  for (; *name; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

}  // namespace

bool game_running(const std::string& game_exe_path) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return false;
  const std::string& expected = game_exe_path;
  std::string resolved = resolved_game_path(game_exe_path);
  bool running = false;
  while (!running) {
    dirent* item = ::readdir(dir);
    if (!item) break;
    if (!all_digits(item->d_name)) continue;
    running = process_is_game(std::string("/proc/") + item->d_name, expected, resolved);
  }
  ::closedir(dir);
  return running;
}

}  // namespace plat
