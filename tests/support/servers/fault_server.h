#pragma once
// A small HTTPS server of our own that answers each path with a scripted sequence
// of replies, including broken ones, and records every request.
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fault {

enum class Kind { Respond, CloseAfter, ResetAfter, StallAfter, StallBeforeHeaders, Empty, Raw, Trickle, Endless };

struct Reply {
  Kind kind = Kind::Respond;
  int status = 200;
  std::string body;
  std::vector<std::string> headers;
  bool content_length = true;
  bool last_modified = false;
  bool honour_range = false;
  bool keep_alive = true;
  size_t after = 0;
  uint32_t stall_ms = 0;
  std::string raw;
};

struct Request {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  int connection = 0;
};

struct Server {
  Server() = default;
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // chain_pem: leaf first; tls10_only: TLS 1.0 and nothing newer; handshake_delay_ms:
  // a pause before each TLS handshake.
  bool start(const std::string& chain_pem, const std::string& key_pem, bool tls10_only,
             uint32_t handshake_delay_ms = 0);
  void stop();
  void set_replies(const std::string& path, std::vector<Reply> replies);
  std::vector<Request> requests();
  void clear_requests();

  int port = 0;

 private:
  void accept_loop();
  void serve(int fd, int connection);
  bool answer(SSL* ssl, int fd, const Request& request, const Reply& reply);
  bool wait_or_client_gone(int fd, uint32_t ms);

  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  uint32_t handshake_delay = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::mutex mutex;  // guards everything below
  std::map<std::string, std::vector<Reply>> rules;
  std::map<std::string, size_t> served;
  std::vector<Request> log;
  std::vector<std::thread> workers;
  std::vector<int> open_fds;
  int connections = 0;
};

}  // namespace fault
