/*
 * Starts children with fork and execv and follows each through one ChildProcess record. Waiting,
 * killing and stopping all go through reap first, which collects the exit status once and
 * remembers it. After that the system may give the pid to another process, so no signal is sent to
 * a child already reaped.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "plat/time.h"
#include "support/temp_dir.h"

struct ChildProcess {
  pid_t pid = -1;
  bool reaped = false;
  int code = -1;
};

namespace {

bool reap(ChildProcess& child, bool block) {
  if (child.reaped) return true;
  int status = 0;
  pid_t got = waitpid(child.pid, &status, block ? 0 : WNOHANG);
  if (got != child.pid) return false;
  child.reaped = true;
  // A death by signal is told as shells do, 128 plus the signal's number: SIGKILL (9) gives 137.
  child.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

}  // namespace

void ChildDeleter::operator()(ChildProcess* child) const {
  if (child && !child->reaped) kill_child(*child);
  delete child;
}

ChildPtr start_child(const std::string& exe, const std::vector<std::string>& args, const std::string& output_path,
                     const std::string& error_path) {
  // Built before fork, because in a program with several threads the child may not safely allocate
  // memory between fork and execv.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    int out_fd = output_path.empty() ? null_fd : open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    // Without an error path both streams share one open file and its offset, so neither overwrites
    // the other's output.
    int err_fd = error_path.empty() ? out_fd : open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err_fd, 2);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails: the caller still gets a child, which ends with code 127.
    // _exit skips the exit handlers and stream buffers copied from the parent.
    _exit(127);
  }
  ChildPtr child(new ChildProcess());
  child->pid = pid;
  return child;
}

bool wait_child(ChildProcess& child, uint32_t ms, int& exit_code) {
  uint64_t end = plat::tick_ms() + ms;
  // The child is looked at before the clock, so ms of 0 still makes one check.
  while (!reap(child, false)) {
    if (plat::tick_ms() >= end) return false;
    plat::sleep_ms(10);
  }
  exit_code = child.code;
  return true;
}

bool kill_child(ChildProcess& child) {
  if (reap(child, false)) return false;
  ::kill(child.pid, SIGKILL);
  reap(child, true);
  return true;
}

// The tests run the native updater without a display.
bool stop_child(ChildProcess& child, bool interrupt) {
  if (reap(child, false)) return false;
  return ::kill(child.pid, interrupt ? SIGINT : SIGTERM) == 0;
}

bool close_child_window(ChildProcess&) { return false; }

void set_child_environment(const std::string& name, const std::string& value) {
  if (value.empty())
    unsetenv(name.c_str());
  else
    setenv(name.c_str(), value.c_str(), 1);
}

std::string read_shared(const std::string& path) { return read_file(path); }
