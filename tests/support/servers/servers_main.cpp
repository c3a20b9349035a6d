// The test server process: started by a test (natively, also from under Wine), it
// connects back to the test's control port and starts, configures and stops nginx
// and fault servers on request. It ends, taking its servers with it, when the
// control connection closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "fault_server.h"
#include "loopback.h"
#include "nginx_server.h"
#include "proxy_server.h"
#include "test_certs.h"
#include "socket_io.h"
#include "wire.h"

namespace {

// The control connection, opened once in main. It is global because wire::decode takes only a
// buffer and a length, so read_exact has to find the socket by itself.
int control_fd = -1;
certs::Paths cert_paths;
// One counter numbers the servers of all three maps, so an id belongs to at most one of them and
// "stop" needs no server type. It starts at 1, which leaves 0 free to mean "no server" on the
// client side.
int next_id = 1;
std::map<int, std::unique_ptr<nginx::Server>> nginx_servers;
std::map<int, std::unique_ptr<fault::Server>> fault_servers;
std::map<int, std::unique_ptr<proxy::Server>> proxy_servers;

bool read_exact(char* buffer, size_t n) { return recv_exact(control_fd, buffer, n); }

bool send_message(const wire::Message& message) { return send_all(control_fd, wire::encode(message)); }

// A file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kind arrives in a message and becomes part of a file name, so only a name listed in KINDS is
// turned into a path. Anything else gives an empty string, which the start commands answer with an
// error.
std::string chain_for(const std::string& kind) {
  for (const char* known : certs::KINDS)
    if (kind == known) return cert_paths.chain_pem(kind);
  return std::string();
}

// Null for an unknown id; text that is no number reads as 0, which is never handed out. The map
// keeps ownership, so the pointer is good only until "stop" erases the entry.
fault::Server* fault_server(const std::string& id) {
  auto found = fault_servers.find(std::atoi(id.c_str()));
  return found == fault_servers.end() ? nullptr : found->second.get();
}

// Fields per reply in a "rule" message.
constexpr size_t REPLY_FIELDS = 11;

// Reads the REPLY_FIELDS fields that begin at index at, in the order FaultServer::on writes them.
// The indexes are not checked here, so the caller must have compared the message size first.
fault::Reply reply_from(const wire::Message& m, size_t at) {
  fault::Reply r;
  // The client sends its own FaultReply::Kind as a number, so both enums must number their kinds
  // alike.
  r.kind = static_cast<fault::Kind>(std::atoi(m[at].c_str()));
  r.status = std::atoi(m[at + 1].c_str());
  r.body = m[at + 2];
  size_t pos = 0;
  const std::string& headers = m[at + 3];
  // The header lines come as one string, each ended by a line feed. For "A: 1\nB: 2\n" the ends
  // are 4 and 9, and pos reaches 10, the size, which ends the loop.
  while (pos < headers.size()) {
    size_t end = headers.find('\n', pos);
    if (end == std::string::npos) end = headers.size();
    if (end > pos) r.headers.push_back(headers.substr(pos, end - pos));
    pos = end + 1;
  }
  r.content_length = m[at + 4] == "1";
  r.last_modified = m[at + 5] == "1";
  r.honour_range = m[at + 6] == "1";
  r.keep_alive = m[at + 7] == "1";
  r.after = std::strtoull(m[at + 8].c_str(), nullptr, 10);
  r.stall_ms = static_cast<uint32_t>(std::strtoul(m[at + 9].c_str(), nullptr, 10));
  r.raw = m[at + 10];
  return r;
}

// Answers one request with one reply whose first field is "ok" or "error". The message must not be
// empty, which main checks. Where a field count is part of the test, a message of another length
// falls through to "unknown command".
wire::Message handle(const wire::Message& m) {
  const std::string& command = m[0];
  if (command == "certs") {
    return {"ok", file_bytes(cert_paths.trusted_ca_der), file_bytes(cert_paths.pinned_root_der),
            cert_paths.trusted_ca_pem};
  }
  if (command == "unused_port") return {"ok", std::to_string(free_loopback_port())};
  if (command == "nginx" && m.size() == 5) {
    std::string chain = chain_for(m[3]);
    auto server = std::make_unique<nginx::Server>();
    nginx::Software software = m[4] == "apache"     ? nginx::Software::Apache
                               : m[4] == "lighttpd" ? nginx::Software::Lighttpd
                                                    : nginx::Software::Nginx;
    // On failure the server object is dropped before it gets an id or a place in the map.
    if (chain.empty() || !server->start(m[1], chain, cert_paths.key_pem, m[2] == "1", software))
      return {"error", m[4] + " did not start"};
    int id = next_id++;
    // The port is read before the move, which leaves server null.
    int port = server->port;
    nginx_servers[id] = std::move(server);
    return {"ok", std::to_string(id), std::to_string(port)};
  }
  if (command == "proxy" && m.size() == 1) {
    auto server = std::make_unique<proxy::Server>();
    if (!server->start()) return {"error", "tinyproxy did not start"};
    int id = next_id++;
    int port = server->port;
    proxy_servers[id] = std::move(server);
    return {"ok", std::to_string(id), std::to_string(port)};
  }
  if (command == "proxy_requests" && m.size() == 2) {
    auto it = proxy_servers.find(std::atoi(m[1].c_str()));
    if (it == proxy_servers.end()) return {"error", "no such proxy"};
    return {"ok", it->second->requests()};
  }
  if (command == "fault" && m.size() == 4) {
    std::string chain = chain_for(m[1]);
    auto server = std::make_unique<fault::Server>();
    uint32_t delay = static_cast<uint32_t>(std::strtoul(m[3].c_str(), nullptr, 10));
    if (chain.empty() || !server->start(chain, cert_paths.key_pem, m[2] == "1", delay))
      return {"error", "fault server did not start"};
    int id = next_id++;
    int port = server->port;
    fault_servers[id] = std::move(server);
    return {"ok", std::to_string(id), std::to_string(port)};
  }
  if (command == "rule" && m.size() >= 4) {
    fault::Server* server = fault_server(m[1]);
    size_t count = std::strtoul(m[3].c_str(), nullptr, 10);
    // reply_from indexes without checks, so the size is compared first: two replies need 4 + 2 *
    // 11 = 26 fields, the second starting at index 15.
    if (!server || m.size() != 4 + count * REPLY_FIELDS) return {"error", "bad rule"};
    std::vector<fault::Reply> replies;
    for (size_t i = 0; i < count; ++i) replies.push_back(reply_from(m, 4 + i * REPLY_FIELDS));
    server->set_replies(m[2], std::move(replies));
    return {"ok"};
  }
  if (command == "requests" && m.size() == 2) {
    fault::Server* server = fault_server(m[1]);
    if (!server) return {"error", "no such server"};
    // The reply is flat: after "ok" come four fields per request, which the client walks in steps
    // of four.
    wire::Message out{"ok"};
    for (const fault::Request& request : server->requests()) {
      std::string headers;
      for (const auto& header : request.headers) headers += header.first + "\t" + header.second + "\n";
      out.push_back(request.method);
      out.push_back(request.path);
      out.push_back(std::to_string(request.connection));
      out.push_back(headers);
    }
    return out;
  }
  if (command == "traffic" && m.size() == 2) {
    auto found = nginx_servers.find(std::atoi(m[1].c_str()));
    if (found == nginx_servers.end()) return {"error", "no such server"};
    uint64_t requests = 0, bytes = 0;
    found->second->traffic(requests, bytes);
    return {"ok", std::to_string(requests), std::to_string(bytes)};
  }
  // An unknown id is answered "ok" as well.
  if (command == "clear" && m.size() == 2) {
    fault::Server* server = fault_server(m[1]);
    if (server) server->clear_requests();
    return {"ok"};
  }
  if (command == "stop" && m.size() == 2) {
    // At most one of the three maps holds the id; erasing the entry destroys the server object.
    int id = std::atoi(m[1].c_str());
    nginx_servers.erase(id);
    fault_servers.erase(id);
    proxy_servers.erase(id);
    return {"ok"};
  }
  return {"error", "unknown command " + command};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CONTROL_PORT CERT_DIR\n", argv[0]);
    return 2;
  }
  // With the signal ignored, writing to a closed connection fails with an error instead of killing
  // the process, so main still gets to clear the servers.
  signal(SIGPIPE, SIG_IGN);
  cert_paths = certs::ensure_certificates(argv[2]);
  // Close-on-exec keeps programs started from here from inheriting the socket, which would hold
  // the control connection open after this process has ended.
  control_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  if (connect(control_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("test servers: control connection");
    return 1;
  }
  // The client reads this message before it sends a command. After "error" the loop below still
  // runs until the client closes the connection.
  send_message(cert_paths.dir.empty() ? wire::Message{"error", "no certificates"} : wire::Message{"ready"});
  wire::Message request;
  // Strictly one reply per request, in order. A closed connection, broken framing or a message
  // without items ends the loop.
  while (wire::decode(read_exact, request) && !request.empty()) {
    if (!send_message(handle(request))) break;
  }
  fault_servers.clear();
  nginx_servers.clear();
  proxy_servers.clear();
  return 0;
}
