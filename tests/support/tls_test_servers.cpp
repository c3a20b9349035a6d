/*
 * Turns the calls of the test server interface into commands for the native server process and its
 * replies back into objects. Everything passes through call, which starts the process on first use
 * and lets one exchange run at a time. The server objects hold little more than an id and a port:
 * their methods send the id along, and their destructors send "stop". The certificates are fetched
 * once into the same shared state. Without a server process, call answers an error, and the
 * callers return null, empty or fixed values.
 */
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "plat/tls.h"
#include "plat/tls_testing.h"
#include "support/servers/wire.h"
#include "support/test_servers.h"
#include "support/tls_test_link.h"

namespace testsrv {

namespace {

// State shared by the whole test process. tried and up are separate so that a failed start is
// remembered and not repeated by each later call. The mutex guards the exchange of messages; the
// certificate strings are written once, under load_certificates' once_flag.
struct Link {
  std::mutex mutex;
  bool tried = false;
  bool up = false;
  std::string trusted_der;
  std::string pinned_der;
  std::string trusted_pem;
};

Link& link_state() {
  static Link state;
  return state;
}

// Sends one command to the server process and answers its reply ({"error", ...}
// when the process is not there).
wire::Message call(const wire::Message& command) {
  Link& l = link_state();
  // Held from the start of the process to the end of the reply. Replies carry nothing that names
  // their command, so two overlapping exchanges could take each other's answers.
  std::lock_guard<std::mutex> lock(l.mutex);
  if (!l.tried) {
    l.tried = true;
    wire::Message ready;
    // The process sends one message of its own after connecting. It has to be read here, or it
    // would be taken for the reply to the first command. Anything but "ready" leaves the link
    // down.
    l.up = link::start_server_process(FNH_TEST_SERVERS_EXE, FNH_TEST_CERT_BASE) &&
           wire::decode(link::read_exact, ready) && !ready.empty() && ready[0] == "ready";
    if (!l.up) std::fprintf(stderr, "test servers: the server process did not start\n");
  }
  // An empty reply counts as a failure too, so the result has at least one field.
  wire::Message reply;
  if (!l.up || !link::send_bytes(wire::encode(command)) || !wire::decode(link::read_exact, reply) ||
      reply.empty())
    return {"error", "no server process"};
  if (reply[0] != "ok") std::fprintf(stderr, "test servers: %s failed: %s\n", command[0].c_str(),
                                     reply.size() > 1 ? reply[1].c_str() : "");
  return reply;
}

// Runs once even if the command fails; the strings then stay empty for the rest of the process. It
// must not hold the link's mutex, because call locks it.
void load_certificates() {
  static std::once_flag once;
  std::call_once(once, [] {
    wire::Message reply = call({"certs"});
    if (reply.size() == 4 && reply[0] == "ok") {
      Link& l = link_state();
      l.trusted_der = reply[1];
      l.pinned_der = reply[2];
      l.trusted_pem = reply[3];
    }
  });
}

// The names must match certs::KINDS, or the server process refuses to start the server.
const char* cert_name(Cert cert) {
  switch (cert) {
    case Cert::Good: return "good";
    case Cert::Expired: return "expired";
    case Cert::WrongName: return "wrongname";
    case Cert::NoServerUsage: return "noserverusage";
    case Cert::Pinned: return "pinned";
    case Cert::PinnedWrongName: return "pinned_wrongname";
    case Cert::PinnedNoServerUsage: return "pinned_noserverusage";
    case Cert::PinnedExpired: return "pinned_expired";
    case Cert::OtherCa: return "otherca";
  }
  // Reached only by a value outside the enumerators.
  return "good";
}

// The server process compares these fields with "1".
std::string flag(bool value) { return value ? "1" : "0"; }

}  // namespace

void use_test_trust() {
  static std::once_flag once;
  std::call_once(once, [] {
    load_certificates();
    const Link& l = link_state();
    // Without certificates the trust settings stay as they were.
    if (l.trusted_der.empty()) return;
    link::trust_system_ca(l.trusted_der, l.trusted_pem);
    // The bytes belong to the static Link and do not change after loading, so the pointer stays
    // valid.
    plat::set_pinned_root_for_testing(reinterpret_cast<const unsigned char*>(l.pinned_der.data()),
                                      l.pinned_der.size());
  });
}

bool running_under_wine() { return link::running_under_wine(); }

std::string test_host_name() { return "localhost"; }
std::string host_with_port(int port) { return test_host_name() + ":" + std::to_string(port); }

// Falls back to port 1 when no answer comes.
int unused_port() {
  wire::Message reply = call({"unused_port"});
  return reply.size() == 2 && reply[0] == "ok" ? std::atoi(reply[1].c_str()) : 1;
}

const std::string& trusted_ca_der() {
  load_certificates();
  return link_state().trusted_der;
}

const std::string& pinned_root_der() {
  load_certificates();
  return link_state().pinned_der;
}

std::string trusted_ca_pem_path() {
  load_certificates();
  return link_state().trusted_pem;
}

// An id of 0 means that no server was started under this object, so there is nothing to stop.
NginxServer::~NginxServer() {
  if (id) call({"stop", std::to_string(id)});
}

// Both results are set in any case, to 0 when the command fails.
void NginxServer::traffic(uint64_t& requests, uint64_t& bytes) const {
  wire::Message reply = call({"traffic", std::to_string(id)});
  bool ok = reply.size() == 3 && reply[0] == "ok";
  requests = ok ? std::strtoull(reply[1].c_str(), nullptr, 10) : 0;
  bytes = ok ? std::strtoull(reply[2].c_str(), nullptr, 10) : 0;
}

std::unique_ptr<NginxServer> start_nginx(const std::string& root, const NginxOptions& options) {
  const char* software = options.software == WebServer::Apache     ? "apache"
                         : options.software == WebServer::Lighttpd ? "lighttpd"
                                                                   : "nginx";
  // The fields go in the order handle reads them: folder, range flag, certificate, software. The
  // folder is converted because the server process sees native paths.
  wire::Message reply =
      call({"nginx", link::native_path(root), flag(options.ignore_ranges), cert_name(options.cert), software});
  if (reply.size() != 3 || reply[0] != "ok") return nullptr;
  auto server = std::make_unique<NginxServer>();
  server->id = std::atoi(reply[1].c_str());
  server->port = std::atoi(reply[2].c_str());
  server->host = host_with_port(server->port);
  return server;
}

ProxyServer::~ProxyServer() {
  if (id) call({"stop", std::to_string(id)});
}

// The lines come as a single field. An empty string means either no requests yet or a failed
// command.
std::string ProxyServer::requests() {
  wire::Message reply = call({"proxy_requests", std::to_string(id)});
  return reply.size() == 2 && reply[0] == "ok" ? reply[1] : std::string();
}

std::unique_ptr<ProxyServer> start_proxy() {
  wire::Message reply = call({"proxy"});
  if (reply.size() != 3 || reply[0] != "ok") return nullptr;
  auto server = std::make_unique<ProxyServer>();
  server->id = std::atoi(reply[1].c_str());
  server->port = std::atoi(reply[2].c_str());
  server->url = "http://127.0.0.1:" + std::to_string(server->port);
  return server;
}

FaultReply reply(int status, std::string body, std::vector<std::string> headers) {
  FaultReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

FaultReply file_reply(std::string body) {
  FaultReply r = reply(200, std::move(body));
  r.last_modified = true;
  r.honour_range = true;
  return r;
}

namespace {
// content_length keeps its default of true, so the full length is announced: with a 10-byte body
// and bytes = 4, the client is told 10 and gets 4 before the cut or pause.
FaultReply cut(FaultReply::Kind kind, std::string body, size_t bytes) {
  FaultReply r = reply(200, std::move(body));
  r.kind = kind;
  r.after = bytes;
  return r;
}
}  // namespace

FaultReply close_after(std::string body, size_t bytes) { return cut(FaultReply::Kind::CloseAfter, std::move(body), bytes); }
FaultReply reset_after(std::string body, size_t bytes) { return cut(FaultReply::Kind::ResetAfter, std::move(body), bytes); }

FaultReply stall_after(std::string body, size_t bytes, uint32_t ms) {
  FaultReply r = cut(FaultReply::Kind::StallAfter, std::move(body), bytes);
  r.stall_ms = ms;
  return r;
}

// The status, body and headers of then are kept, but its kind and stall_ms are replaced, so a cut
// or trickled answer cannot be combined with this pause.
FaultReply stall_before_headers(uint32_t ms, FaultReply then) {
  then.kind = FaultReply::Kind::StallBeforeHeaders;
  then.stall_ms = ms;
  return then;
}

// Uses stall_after only to fill the fields. Under Trickle, after is the size of a piece and not a
// position: 10 bytes with bytes = 4 go out as 4, 4 and 2.
FaultReply trickle(std::string body, size_t bytes, uint32_t ms) {
  FaultReply r = stall_after(std::move(body), bytes, ms);
  r.kind = FaultReply::Kind::Trickle;
  return r;
}

FaultReply endless(int status, std::string piece, std::vector<std::string> headers, uint32_t ms) {
  FaultReply r = reply(status, std::move(piece), std::move(headers));
  r.kind = FaultReply::Kind::Endless;
  // A body without an end has no length to announce.
  r.content_length = false;
  r.stall_ms = ms;
  return r;
}

FaultReply empty_reply() {
  FaultReply r;
  r.kind = FaultReply::Kind::Empty;
  return r;
}

FaultReply raw_reply(std::string bytes) {
  FaultReply r;
  r.kind = FaultReply::Kind::Raw;
  r.raw = std::move(bytes);
  return r;
}

namespace {
// Folds only ASCII letters, independent of the locale, so "Content-Length" equals
// "content-length".
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

// When a header is repeated, the first one sent is returned. Use has_header to tell an empty value
// from an absent header.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (same_name(h.first, name)) return h.second;
  return std::string();
}

bool RecordedRequest::has_header(std::string_view name) const {
  for (const auto& h : headers)
    if (same_name(h.first, name)) return true;
  return false;
}

FaultServer::~FaultServer() {
  if (id) call({"stop", std::to_string(id)});
}

// Sends four leading fields and then eleven per reply. The number and order must agree with
// REPLY_FIELDS and reply_from in the server process, so a new field has to be added in all three
// places.
void FaultServer::on(const std::string& path, std::vector<FaultReply> replies) {
  wire::Message m{"rule", std::to_string(id), path, std::to_string(replies.size())};
  for (const FaultReply& r : replies) {
    std::string headers;
    // The line feed separates the headers, so a header line must not contain one.
    for (const std::string& h : r.headers) headers += h + "\n";
    m.insert(m.end(), {std::to_string(static_cast<int>(r.kind)), std::to_string(r.status), r.body, headers,
                       flag(r.content_length), flag(r.last_modified), flag(r.honour_range), flag(r.keep_alive),
                       std::to_string(r.after), std::to_string(r.stall_ms), r.raw});
  }
  call(m);
}

std::vector<RecordedRequest> FaultServer::requests() {
  wire::Message reply = call({"requests", std::to_string(id)});
  std::vector<RecordedRequest> out;
  if (reply.empty() || reply[0] != "ok") return out;
  // Index 0 is "ok" and each request takes four fields: a reply of 9 fields gives requests at 1
  // and 5. The bound leaves out an incomplete last group.
  for (size_t i = 1; i + 3 < reply.size(); i += 4) {
    RecordedRequest r;
    r.method = reply[i];
    r.path = reply[i + 1];
    r.connection = std::atoi(reply[i + 2].c_str());
    const std::string& headers = reply[i + 3];
    size_t pos = 0;
    while (pos < headers.size()) {
      size_t end = headers.find('\n', pos);
      if (end == std::string::npos) end = headers.size();
      std::string line = headers.substr(pos, end - pos);
      size_t tab = line.find('\t');
      // Only the first tab separates name and value, so a value may contain tabs itself. A line
      // without one is skipped.
      if (tab != std::string::npos) r.headers.emplace_back(line.substr(0, tab), line.substr(tab + 1));
      pos = end + 1;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Fetches the whole list on each call and compares paths as sent, so a percent-encoded path must
// be given in the same form.
int FaultServer::count(const std::string& path) {
  int n = 0;
  for (const RecordedRequest& r : requests())
    if (r.path == path) ++n;
  return n;
}

void FaultServer::clear_requests() { call({"clear", std::to_string(id)}); }

// Null on failure. The delay travels as decimal text and is read back as a 32-bit number.
std::unique_ptr<FaultServer> start_fault_server(const FaultServerOptions& options) {
  wire::Message reply = call({"fault", cert_name(options.cert), flag(options.tls10_only),
                              std::to_string(options.handshake_delay_ms)});
  if (reply.size() != 3 || reply[0] != "ok") return nullptr;
  auto server = std::make_unique<FaultServer>();
  server->id = std::atoi(reply[1].c_str());
  server->port = std::atoi(reply[2].c_str());
  server->host = host_with_port(server->port);
  return server;
}

}  // namespace testsrv
