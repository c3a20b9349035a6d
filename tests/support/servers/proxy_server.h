#pragma once
// tinyproxy (the Debian package) run unprivileged on a loopback port with a private
// configuration: an HTTP proxy that tunnels HTTPS with CONNECT, as a player's network
// may make them go.
#include <sys/types.h>

#include <string>

namespace proxy {

struct Server {
  Server() = default;
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Reason on stderr when it fails.
  bool start();
  void stop();
  // The requests it has seen, one line each ("CONNECT localhost:1234 HTTP/1.1").
  std::string requests() const;

  int port = 0;

 private:
  pid_t pid = -1;
  std::string prefix;
};

}  // namespace proxy
