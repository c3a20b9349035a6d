/*
 * Runs tinyproxy as a child process on a loopback port, with its configuration, log and pid file
 * in a temporary folder of its own. start() tries up to five ports and returns once the child
 * itself is listening; requests() then reads what passed through from the log, and stop() ends the
 * child and removes the folder.
 */
#include "proxy_server.h"
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace proxy {

namespace {

const char* TINYPROXY_BINARY = "/usr/bin/tinyproxy";

// A file that does not exist yet reads as empty, so start() can poll for the pid file.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// No ConnectPort line: CONNECT is allowed to every port, as the test servers' are high.
std::string config(const std::string& prefix, int port) {
  std::string c;
  c += "Port " + std::to_string(port) + "\n";
  c += "Listen 127.0.0.1\n";
  c += "Timeout 120\n";
  c += "LogFile \"" + prefix + "/proxy.log\"\n";
  c += "LogLevel Connect\n";
  c += "PidFile \"" + prefix + "/proxy.pid\"\n";
  c += "MaxClients 64\n";
  c += "Allow 127.0.0.1\n";
  return c;
}

}  // namespace

Server::~Server() { stop(); }

bool Server::start() {
  char dir[] = "/tmp/fnh-proxy-XXXXXX";
  if (!mkdtemp(dir)) return false;
  prefix = dir;
  for (int attempt = 0; attempt < 5; ++attempt) {
    port = free_loopback_port();
    const std::string conf = prefix + "/proxy.conf";
    std::ofstream(conf) << config(prefix, port);
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      // The proxy goes when the server process goes, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died before prctl took effect, no signal would ever come; a changed parent
      // id shows that.
      if (getppid() != parent) _exit(1);
      execl(TINYPROXY_BINARY, "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // The child is already reaped, so its id must not be signalled later. The next attempt
        // takes a new port.
        pid = -1;
        break;
      }
      // Its pid file is written once it listens: until then the port could be someone else's.
      if (file_text(prefix + "/proxy.pid").find(std::to_string(pid)) == 0 && accepts_connections(port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  std::fprintf(stderr, "tinyproxy did not start:\n%s\n", file_text(prefix + "/proxy.log").c_str());
  return false;
}

std::string Server::requests() const {
  std::istringstream log(file_text(prefix + "/proxy.log"));
  std::string line, out;
  const std::string mark = "]: Request (file descriptor ";
  while (std::getline(log, line)) {
    size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    size_t text = line.find("): ", at);
    // A line ending in "]: Request (file descriptor 5): CONNECT localhost:443 HTTP/1.1" adds
    // "CONNECT localhost:443 HTTP/1.1"; the 3 skips "): ".
    if (text != std::string::npos) out += line.substr(text + 3) + "\n";
  }
  return out;
}

void Server::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    // Waits for the exit before the folder goes, as the proxy keeps its log there.
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  if (!prefix.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(prefix, ignored);
    prefix.clear();
  }
}

}  // namespace proxy
