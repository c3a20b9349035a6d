#include "nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace nginx {

namespace {

const char* NGINX_BINARY = "/usr/sbin/nginx";

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

bool pid_file_names(const std::string& prefix, pid_t pid) {
  std::ifstream in(prefix + "/nginx.pid");
  long value = 0;
  return static_cast<bool>(in >> value) && value == static_cast<long>(pid);
}

std::string config(const std::string& prefix, int port, const std::string& root, const std::string& chain_pem,
                   const std::string& key_pem, bool ignore_ranges) {
  std::string c;
  c += "worker_processes 1;\n";
  c += "daemon off;\n";
  c += "pid " + prefix + "/nginx.pid;\n";
  c += "error_log " + prefix + "/error.log warn;\n";
  c += "events { worker_connections 512; }\n";
  c += "http {\n";
  // One line per answer: what the tests count as fetched.
  c += "  log_format traffic '$request_method $body_bytes_sent';\n";
  c += "  access_log " + prefix + "/access.log traffic;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    c += std::string("  ") + temp + "_temp_path " + prefix + "/" + temp + ";\n";
  c += "  default_type application/octet-stream;\n";
  c += "  types { text/plain txt md5; text/html html; }\n";
  c += "  sendfile on;\n";
  c += "  keepalive_requests 1000000;\n";
  c += "  keepalive_timeout 120s;\n";
  c += "  server {\n";
  c += "    listen 127.0.0.1:" + std::to_string(port) + " ssl;\n";
  // The same port on the IPv6 loopback, for hosts given as [::1]:PORT.
  c += "    listen [::1]:" + std::to_string(port) + " ssl;\n";
  c += "    server_name localhost;\n";
  c += "    ssl_certificate " + chain_pem + ";\n";
  c += "    ssl_certificate_key " + key_pem + ";\n";
  c += "    root " + root + ";\n";
  if (ignore_ranges) c += "    max_ranges 0;\n";
  c += "  }\n";
  c += "}\n";
  return c;
}

}  // namespace

Server::~Server() { stop(); }

bool Server::start(const std::string& root, const std::string& chain_pem, const std::string& key_pem,
                   bool ignore_ranges) {
  char dir[] = "/tmp/fnh-nginx-XXXXXX";
  if (!mkdtemp(dir)) return false;
  prefix = dir;
  for (int attempt = 0; attempt < 5; ++attempt) {
    port = free_loopback_port();
    std::string conf = prefix + "/nginx.conf";
    std::ofstream(conf) << config(prefix, port, root, chain_pem, key_pem, ignore_ranges);
    std::string error_log = prefix + "/error.log";
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      // nginx goes when the server process goes, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      execl(NGINX_BINARY, "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", error_log.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      // nginx writes its pid file only once its socket is bound: until then a
      // connection could reach someone else's server that took the port meanwhile.
      if (pid_file_names(prefix, pid) && accepts_connections(port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  std::ifstream log(prefix + "/error.log");
  std::fprintf(stderr, "nginx did not start:\n%s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
  return false;
}

void Server::traffic(uint64_t& requests, uint64_t& bytes) const {
  requests = 0;
  bytes = 0;
  std::ifstream log(prefix + "/access.log");
  std::string method;
  uint64_t sent = 0;
  while (log >> method >> sent) {
    if (method != "GET") continue;
    requests += 1;
    bytes += sent;
  }
}

void Server::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
  if (!prefix.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(prefix, ignored);
    prefix.clear();
  }
}

}  // namespace nginx
