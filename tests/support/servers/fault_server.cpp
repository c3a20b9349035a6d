/*
 * Runs an HTTPS server on the IPv4 loopback that plays back scripted replies, faults included.
 * start() sets up TLS and a port, and one accepting thread gives each connection its own worker
 * thread. A worker loops in serve(): it reads a request head, logs it and picks the path's next
 * reply under the mutex, then sends it through answer() without the lock. The result of answer()
 * says whether the connection goes on. The scripted stalls watch the stopping flag, so that stop()
 * can shut the sockets down and join the threads.
 */
#include "fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <strings.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace fault {

namespace {

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// A reset throws away whatever the client's side has not read yet, so the bytes a test
// means to deliver before the cut must have left our queue and had time to be read.
void let_client_read_what_was_sent(int fd) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int unacked = 0;
  while (ioctl(fd, SIOCOUTQ, &unacked) == 0 && unacked > 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // An empty queue only shows that the client's kernel has the bytes; the extra time lets its
  // program read them.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

// SSL_write takes an int length, so large buffers go in pieces of at most 1 MiB. A result of zero
// or less ends the write as a failure, without a retry.
bool write_all(SSL* ssl, const char* data, size_t size) {
  while (size > 0) {
    int n = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string header_value(const Request& request, const char* name) {
  for (const auto& header : request.headers)
    if (strcasecmp(header.first.c_str(), name) == 0) return header.second;
  return std::string();
}

// "bytes=a-b" or "bytes=a-" against a body of size bytes. False: not a range we know.
bool parse_range(const std::string& value, size_t size, size_t& first, size_t& last, bool& satisfiable) {
  if (value.compare(0, 6, "bytes=") != 0) return false;
  const char* p = value.c_str() + 6;
  char* end = nullptr;
  unsigned long long a = std::strtoull(p, &end, 10);
  // A suffix range such as bytes=-5 fails here: strtoull takes -5 whole as a signed number, so no
  // dash follows. The caller then sends the full body.
  if (end == p || *end != '-') return false;
  p = end + 1;
  unsigned long long b = size == 0 ? 0 : size - 1;
  if (*p) {
    b = std::strtoull(p, &end, 10);
    if (*end) return false;
  }
  // With size 8, bytes=5-9 gives first 5 and last 7, since the end is clamped to the body.
  // bytes=8- is well formed but not satisfiable, as is bytes=0- on an empty body.
  satisfiable = a < size && a <= b;
  first = static_cast<size_t>(a);
  last = static_cast<size_t>(std::min<unsigned long long>(b, size == 0 ? 0 : size - 1));
  return true;
}

// Reads one request head (up to the blank line). False when the client went away.
bool read_request(SSL* ssl, std::string& pending, Request& request) {
  size_t end;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    char buffer[4096];
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
    // More than 64 KiB buffered ends the connection, so a head without an end cannot grow for
    // ever.
    if (pending.size() > 65536) return false;
  }
  std::string head = pending.substr(0, end);
  // Bytes past the blank line stay in pending, as they may begin the next request on this
  // connection.
  pending.erase(0, end + 4);
  size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  request.method = line.substr(0, sp1);
  request.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
  // A server takes a target in absolute form as its path (Wine's WinHTTP sends one through
  // a proxy's tunnel, as a proxy would expect it).
  for (const char* scheme : {"https://", "http://"}) {
    if (request.path.rfind(scheme, 0) != 0) continue;
    size_t slash = request.path.find('/', std::string(scheme).size());
    request.path = slash == std::string::npos ? "/" : request.path.substr(slash);
  }
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string header = head.substr(pos, next - pos);
    size_t colon = header.find(':');
    if (colon != std::string::npos) {
      size_t value = header.find_first_not_of(" \t", colon + 1);
      request.headers.emplace_back(header.substr(0, colon),
                                   value == std::string::npos ? std::string() : header.substr(value));
    }
    pos = next + 2;
  }
  return true;
}

}  // namespace

Server::~Server() { stop(); }

bool Server::start(const std::string& chain_pem, const std::string& key_pem, bool tls10_only,
                   uint32_t handshake_delay_ms) {
  handshake_delay = handshake_delay_ms;
  ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return false;
  if (tls10_only) {
    // Newer OpenSSL releases refuse TLS 1.0 at security levels above 0.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
  }
  if (SSL_CTX_use_certificate_chain_file(ctx, chain_pem.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_pem.c_str(), SSL_FILETYPE_PEM) != 1) {
    ERR_print_errors_fp(stderr);
    return false;
  }
  listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd, 64) != 0)
    return false;
  // The address was bound with port 0, so the system chose the port; this asks which one it is.
  socklen_t len = sizeof addr;
  getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  acceptor = std::thread([this] { accept_loop(); });
  return true;
}

void Server::stop() {
  // The flag is never cleared: a second call returns at once, and a stopped server cannot serve
  // again.
  if (stopping.exchange(true)) return;
  // Wakes a blocked accept4. The descriptor is closed only after the join, so its number cannot be
  // reused while the acceptor still works with it.
  if (listen_fd >= 0) shutdown(listen_fd, SHUT_RDWR);
  if (acceptor.joinable()) acceptor.join();
  if (listen_fd >= 0) close(listen_fd);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Breaks blocked reads and writes in the workers. A worker takes its descriptor off this list
    // under the same mutex before closing it, so the numbers found here are still open
    // connections.
    for (int fd : open_fds) shutdown(fd, SHUT_RDWR);
    threads.swap(workers);
  }
  // Joined without the mutex, which a worker needs on its way out. ctx is freed after the last of
  // them has finished.
  for (std::thread& t : threads) t.join();
  if (ctx) SSL_CTX_free(ctx);
  ctx = nullptr;
}

void Server::set_replies(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mutex);
  rules[path] = std::move(replies);
  // The count starts again, so the next request for path gets the first of the new replies. An
  // empty list makes the path a 404.
  served[path] = 0;
}

std::vector<Request> Server::requests() {
  std::lock_guard<std::mutex> lock(mutex);
  return log;
}

void Server::clear_requests() {
  std::lock_guard<std::mutex> lock(mutex);
  log.clear();
}

void Server::accept_loop() {
  while (!stopping.load()) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping.load()) return;
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex);
    int connection = ++connections;
    open_fds.push_back(fd);
    workers.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

// Sleeps up to ms (0: without limit); false as soon as the client hangs up or the
// server stops.
bool Server::wait_or_client_gone(int fd, uint32_t ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping.load()) {
    if (ms && std::chrono::steady_clock::now() >= until) return true;
    // POLLRDHUP: a client that gave up may have sent a close_notify before its FIN,
    // which a peek would see as data for ever.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    int ready = poll(&p, 1, 50);
    if (ready > 0) {
      char c;
      ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0 || (p.revents & (POLLHUP | POLLERR | POLLRDHUP))) return false;
      if (n > 0) {
        // The client sent something (a TLS alert, a new request): keep waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  return false;
}

void Server::serve(int fd, int connection) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  bool keep = (!handshake_delay || wait_or_client_gone(fd, handshake_delay)) && SSL_accept(ssl) == 1;
  std::string pending;
  while (keep && !stopping.load()) {
    Request request;
    if (!read_request(ssl, pending, request)) break;
    request.connection = connection;
    Reply reply;
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(request);
      std::string path = request.path.substr(0, request.path.find('?'));
      auto rule = rules.find(path);
      if (rule != rules.end() && !rule->second.empty()) {
        // The last reply repeats: with three replies, successive requests get index 0, 1, 2, 2 and
        // so on.
        size_t index = std::min(served[path]++, rule->second.size() - 1);
        // Copied, so that the lock can go before a slow answer and set_replies() can change the
        // rule meanwhile.
        reply = rule->second[index];
        known = true;
      }
    }
    if (!known) {
      reply.status = 404;
      reply.body = "<html><body>404 Not Found</body></html>";
    }
    keep = answer(ssl, fd, request, reply);
  }
  // keep is still true when reading failed or the server is stopping. When answer() returned false
  // it has already ended the connection its own way, and a close_notify here would blur a reset.
  if (keep) SSL_shutdown(ssl);
  SSL_free(ssl);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Removed before the close: afterwards the number may belong to another descriptor, which
    // stop() would then shut down.
    open_fds.erase(std::remove(open_fds.begin(), open_fds.end(), fd), open_fds.end());
  }
  close(fd);
}

// Sends one reply. False: the connection is finished (closed, reset or to be closed).
bool Server::answer(SSL* ssl, int fd, const Request& request, const Reply& reply) {
  if (reply.kind == Kind::Empty) {
    SSL_shutdown(ssl);
    return false;
  }
  if (reply.kind == Kind::Raw) {
    write_all(ssl, reply.raw.data(), reply.raw.size());
    SSL_shutdown(ssl);
    return false;
  }
  // When the time runs out, the reply goes on as a normal one. A stall_ms of 0 waits until the
  // client leaves or the server stops.
  if (reply.kind == Kind::StallBeforeHeaders && !wait_or_client_gone(fd, reply.stall_ms)) return false;

  int status = reply.status;
  std::string body = reply.body;
  std::string extra;
  if (reply.honour_range && status == 200) {
    std::string range = header_value(request, "Range");
    size_t first = 0, last = 0;
    bool satisfiable = false;
    if (!range.empty() && parse_range(range, body.size(), first, last, satisfiable)) {
      if (satisfiable) {
        // For a body of 10 bytes, bytes=4- sends the last 6 with Content-Range: bytes 4-9/10.
        status = 206;
        extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(body.size()) + "\r\n";
        body = body.substr(first, last - first + 1);
      } else {
        status = 416;
        extra = "Content-Range: bytes */" + std::to_string(body.size()) + "\r\n";
        body.clear();
      }
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  head += "Server: fnh-fault-server\r\n";
  // Counts the whole body even when the kind sends only part of it, which is how a client can tell
  // a cut.
  if (reply.content_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (reply.last_modified) head += "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  head += extra;
  for (const std::string& line : reply.headers) head += line + "\r\n";
  if (reply.kind == Kind::Endless) head += "Transfer-Encoding: chunked\r\n";
  if (!reply.keep_alive || !reply.content_length) head += "Connection: close\r\n";
  head += "\r\n";
  if (!write_all(ssl, head.data(), head.size())) return false;
  // Without a length only the close marks the end of the body, so such a connection cannot be
  // reused.
  bool reuse = reply.keep_alive && reply.content_length;
  if (request.method == "HEAD") {
    if (!reuse) SSL_shutdown(ssl);
    return reuse;
  }

  if (reply.kind == Kind::Endless) {
    // Bounded all the same, so that a client that never stops cannot keep the server
    // busy for ever: 64 GiB is far beyond what any test may read.
    std::string chunk = reply.body.empty() ? std::string(4096, 'e') : reply.body;
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    std::string piece = size_line + chunk + "\r\n";
    for (uint64_t sent = 0; sent < (uint64_t{64} << 30); sent += chunk.size()) {
      // Zero is tested here because the wait would take it as no limit.
      if (reply.stall_ms && !wait_or_client_gone(fd, reply.stall_ms)) return false;
      if (stopping.load() || !write_all(ssl, piece.data(), piece.size())) return false;
    }
    // No closing zero-size chunk is sent, so even at the bound the body stays unfinished.
    return false;
  }
  if (reply.kind == Kind::Trickle) {
    // `after` bytes, a pause of stall_ms, and again, until the body is out.
    size_t step = std::max<size_t>(reply.after, 1);
    // A body of 10 bytes with after 4 goes out as 4, 4 and 2, with a pause before the second and
    // third. The step is at least 1, as a step of 0 would never end.
    for (size_t sent = 0; sent < body.size(); sent += step) {
      if (sent > 0 && !wait_or_client_gone(fd, reply.stall_ms)) return false;
      if (!write_all(ssl, body.data() + sent, std::min(step, body.size() - sent))) return false;
    }
    if (!reuse) SSL_shutdown(ssl);
    return reuse;
  }
  bool cut = reply.kind == Kind::CloseAfter || reply.kind == Kind::ResetAfter || reply.kind == Kind::StallAfter;
  // after counts within what a range left of the body; a value beyond its size means all of it.
  size_t first_part = cut ? std::min(reply.after, body.size()) : body.size();
  if (!write_all(ssl, body.data(), first_part)) return false;
  switch (reply.kind) {
    case Kind::CloseAfter:
      SSL_shutdown(ssl);
      return false;
    case Kind::ResetAfter: {
      let_client_read_what_was_sent(fd);
      linger hard{1, 0};
      // With a linger time of zero, the close in serve() sends a reset instead of the normal end.
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      return false;
    }
    case Kind::StallAfter:
      if (!wait_or_client_gone(fd, reply.stall_ms)) return false;
      if (!write_all(ssl, body.data() + first_part, body.size() - first_part)) return false;
      break;
    default:
      break;
  }
  if (!reuse) SSL_shutdown(ssl);
  return reuse;
}

}  // namespace fault
