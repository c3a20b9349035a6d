#pragma once
// nginx (the Debian package) run unprivileged on a loopback port with a private
// configuration, serving one folder over HTTPS.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace nginx {

struct Server {
  Server() = default;
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Reason on stderr when it fails.
  bool start(const std::string& root, const std::string& chain_pem, const std::string& key_pem,
             bool ignore_ranges);
  void stop();
  // The GET answers logged so far and the body bytes they carried.
  void traffic(uint64_t& requests, uint64_t& bytes) const;

  int port = 0;

 private:
  pid_t pid = -1;
  std::string prefix;
};

}  // namespace nginx
