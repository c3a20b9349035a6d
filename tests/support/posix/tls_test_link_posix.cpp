/*
 * Launches the test server as a separate program and talks to it over one loopback connection. The
 * server is given the port to connect back to; the accepted socket becomes control_fd, which
 * send_bytes and read_exact share, so start_server_process must succeed before either is used.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/servers/socket_io.h"
#include "support/tls_test_link.h"

extern char** environ;

namespace testsrv::link {

namespace {
int control_fd = -1;
}

bool start_server_process(const std::string& exe, const std::string& cert_base) {
  signal(SIGPIPE, SIG_IGN);
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, so the system picks a free one and getsockname below reads it back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listener);
    return false;
  }
  std::string port = std::to_string(ntohs(addr.sin_port));
  char* args[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(port.c_str()),
                  const_cast<char*>(cert_base.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, args, environ) != 0) {
    close(listener);
    return false;
  }
  // The certificates may have to be made first: allow for that.
  pollfd p{listener, POLLIN, 0};
  // A server that does not connect within 60 seconds leaves control_fd at -1, which makes the
  // start fail.
  if (poll(&p, 1, 60000) == 1) control_fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  return control_fd >= 0;
}

bool send_bytes(const std::string& bytes) { return send_all(control_fd, bytes); }

bool read_exact(char* buffer, size_t n) { return recv_exact(control_fd, buffer, n); }

bool running_under_wine() { return false; }

std::string native_path(const std::string& local_path) { return local_path; }

void trust_system_ca(const std::string&, const std::string& ca_pem_path) {
  // OpenSSL reads these variables when it loads its default trust paths, so set them before a
  // client does so.
  setenv("SSL_CERT_FILE", ca_pem_path.c_str(), 1);
  unsetenv("SSL_CERT_DIR");
}

}  // namespace testsrv::link
