#pragma once
// Real HTTPS servers on loopback for the tests: nginx serving a folder and a
// fault-injecting server of our own. Both run as native Linux processes (also
// for the Windows build under Wine); this header is the same on both platforms.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsrv {

// The certificate a server presents. All are made at test time.
enum class Cert {
  Good,                 // localhost, trusted test CA through an intermediate
  Expired,              // as Good, but its validity ended
  WrongName,            // names wrong.example
  NoServerUsage,        // extended key usage is client authentication only
  Pinned,               // localhost, pinned test root through an intermediate; not system-trusted
  PinnedWrongName,      // pinned root, names wrong.example
  PinnedNoServerUsage,  // pinned root, client authentication only
  PinnedExpired,        // pinned root, validity ended
  OtherCa,              // localhost, a second CA that is neither trusted nor pinned
};

// Once per process, before sessions are opened: makes the trusted test CA the
// system trust (Linux: SSL_CERT_FILE; Wine: the CurrentUser ROOT store of the
// prefix) and the pinned test root the root of the pinned check (plat test seam).
void use_test_trust();

// The name the servers' certificates carry: "localhost".
std::string test_host_name();
// "localhost:PORT", for UPDATE_HOSTS and sessions.
std::string host_with_port(int port);
// A loopback port on which nothing listens (for "could not connect").
int unused_port();

// The Windows build running under Wine, whose HTTP client differs from Windows in
// ways the tests must allow for: certificate failures end with 12157 and no
// reasons (so the pinned fallback never starts), time-outs end with 10060, a reset
// ends with its TLS layer's error number, a body cut short by a clean close ends as
// if complete, a garbage status line is read as a body, and no TLS 1.3.
bool running_under_wine();
inline constexpr int32_t WINE_SECURE_CHANNEL_ERROR = 12157;
inline constexpr int32_t WINE_TIMEOUT = 10060;

// ---- nginx ----

// The static web server serving the folder: nginx, or another that answers ranges in
// its own way (Apache httpd, lighttpd), run the same way.
enum class WebServer { Nginx, Apache, Lighttpd };

struct NginxOptions {
  bool ignore_ranges = false;  // max_ranges 0: every ranged GET is answered 200 (nginx only)
  Cert cert = Cert::Good;
  WebServer software = WebServer::Nginx;
};

struct NginxServer {
  ~NginxServer();
  // The GET answers nginx has logged so far, and the body bytes they carried.
  void traffic(uint64_t& requests, uint64_t& bytes) const;
  int port = 0;
  std::string host;  // host_with_port(port)
  int id = 0;
};

// Serves the folder root (a local path of this platform: URL /dat/x is root/dat/x).
// Null if nginx could not be started (the reason goes to stderr).
std::unique_ptr<NginxServer> start_nginx(const std::string& root, const NginxOptions& options = {});

// ---- proxy ----

// tinyproxy on a loopback port: an HTTP proxy that tunnels HTTPS with CONNECT.
struct ProxyServer {
  ~ProxyServer();
  // The requests it has seen, one line each ("CONNECT localhost:1234 HTTP/1.1").
  std::string requests();
  int port = 0;
  std::string url;  // "http://127.0.0.1:PORT"
  int id = 0;
};

// Null if tinyproxy could not be started (the reason goes to stderr).
std::unique_ptr<ProxyServer> start_proxy();

// ---- fault server ----

struct FaultReply {
  enum class Kind {
    Respond,     // the whole answer
    CloseAfter,  // headers and `after` body bytes, then a clean close (close_notify, FIN)
    ResetAfter,  // headers and `after` body bytes, then a TCP reset
    StallAfter,  // headers and `after` body bytes, a pause of stall_ms (0: until the
                 // client gives up), then the rest
    StallBeforeHeaders,  // nothing for stall_ms (0: until the client gives up), then Respond
    Empty,       // closes the connection without a byte
    Raw,         // sends `raw` verbatim, then closes
    Trickle,     // headers, then `after` body bytes at a time with a pause of stall_ms
                 // (not 0) between them
    Endless,     // headers without Content-Length, then `body` again and again in chunked
                 // encoding, a pause of stall_ms before each piece, until the client goes
  };
  Kind kind = Kind::Respond;
  int status = 200;
  std::string body;
  std::vector<std::string> headers;  // extra header lines, "Name: value"
  bool content_length = true;        // announce Content-Length (the full body's length)
  bool last_modified = false;        // add "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"
  bool honour_range = false;         // a "Range: bytes=a-b" request gets 206 and that slice
  bool keep_alive = true;            // false: "Connection: close" and close after the answer
  size_t after = 0;
  uint32_t stall_ms = 0;
  std::string raw;
};

FaultReply reply(int status, std::string body = {}, std::vector<std::string> headers = {});
FaultReply file_reply(std::string body);  // 200 with Last-Modified, honouring ranges
FaultReply close_after(std::string body, size_t bytes);
FaultReply reset_after(std::string body, size_t bytes);
FaultReply stall_after(std::string body, size_t bytes, uint32_t ms = 0);
FaultReply stall_before_headers(uint32_t ms, FaultReply then = reply(200));
// The body in pieces of `bytes`, each after a pause of ms.
FaultReply trickle(std::string body, size_t bytes, uint32_t ms);
// The status and headers given, then a chunked body that never ends.
FaultReply endless(int status, std::string piece, std::vector<std::string> headers = {}, uint32_t ms = 0);
FaultReply empty_reply();
FaultReply raw_reply(std::string bytes);

struct RecordedRequest {
  std::string method;
  std::string path;  // as sent, still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;
  int connection = 0;  // serial number of the TCP connection it came on (from 1)
  // The value of a header (name case-insensitive), empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct FaultServerOptions {
  Cert cert = Cert::Good;
  bool tls10_only = false;  // accepts TLS 1.0 and nothing newer
  uint32_t handshake_delay_ms = 0;  // a pause after each connection is accepted, before the TLS handshake
};

struct FaultServer {
  ~FaultServer();
  // The answers to GET and HEAD of path, used in turn; the last one repeats.
  // A path without answers gets 404.
  void on(const std::string& path, std::vector<FaultReply> replies);
  void on(const std::string& path, FaultReply reply) { on(path, std::vector<FaultReply>{reply}); }
  std::vector<RecordedRequest> requests();
  int count(const std::string& path);
  void clear_requests();

  int port = 0;
  std::string host;  // host_with_port(port)
  int id = 0;
};

std::unique_ptr<FaultServer> start_fault_server(const FaultServerOptions& options = {});

// ---- certificates ----

// DER of the trusted test CA and of the pinned test root.
const std::string& trusted_ca_der();
const std::string& pinned_root_der();
// PEM file of the trusted test CA (Linux path; for tools such as curl).
std::string trusted_ca_pem_path();

}  // namespace testsrv
