#pragma once
// A static web server from its Debian package (nginx, Apache httpd or lighttpd) run on a
// loopback port with a private configuration and folder, serving one folder over HTTPS.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace nginx {

// Servers differ in how they answer ranges: the updater is run against each of them.
enum class Software { Nginx, Apache, Lighttpd };

struct Server {
  Server() = default;
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Reason on stderr when it fails.
  bool start(const std::string& root, const std::string& chain_pem, const std::string& key_pem,
             bool ignore_ranges, Software software = Software::Nginx);
  void stop();
  // The GET answers logged so far and the body bytes they carried.
  void traffic(uint64_t& requests, uint64_t& bytes) const;

  int port = 0;

 private:
  pid_t pid = -1;
  std::string prefix;
  Software software = Software::Nginx;
  // lighttpd only: a plain-HTTP port for the request that marks how far its buffered
  // access log must be written out before it is read.
  int plain_port = 0;
  mutable int marks = 0;
};

}  // namespace nginx
