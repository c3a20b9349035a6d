#include "nginx_server.h"
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace nginx {

namespace {

const char* NGINX_BINARY = "/usr/sbin/nginx";
const char* APACHE_BINARY = "/usr/sbin/apache2";
const char* APACHE_MODULES = "/usr/lib/apache2/modules/";
const char* LIGHTTPD_BINARY = "/usr/sbin/lighttpd";

bool pid_file_names(const std::string& prefix, pid_t pid) {
  std::ifstream in(prefix + "/server.pid");
  long value = 0;
  return static_cast<bool>(in >> value) && value == static_cast<long>(pid);
}

std::string config(const std::string& prefix, int port, const std::string& root, const std::string& chain_pem,
                   const std::string& key_pem, bool ignore_ranges) {
  std::string c;
  c += "worker_processes 1;\n";
  c += "daemon off;\n";
  c += "pid " + prefix + "/server.pid;\n";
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

// Apache httpd: the event MPM, TLS, one access line per answer with its body bytes.
// Started as root it must serve as another user (it refuses to serve as root).
std::string apache_config(const std::string& prefix, int port, const std::string& root, const std::string& chain_pem,
                          const std::string& key_pem) {
  std::string c;
  c += "ServerRoot " + prefix + "\nServerName localhost\n";
  c += "Listen 127.0.0.1:" + std::to_string(port) + "\n";
  c += "PidFile " + prefix + "/server.pid\nErrorLog " + prefix + "/error.log\nLogLevel warn\n";
  c += "DefaultRuntimeDir " + prefix + "\nMutex file:" + prefix + " default\n";
  for (const char* module : {"mpm_event", "authz_core", "socache_shmcb", "ssl"})
    c += std::string("LoadModule ") + module + "_module " + APACHE_MODULES + "mod_" + module + ".so\n";
  if (getuid() == 0) c += "User nobody\nGroup nogroup\n";
  c += "LogFormat \"%m %B\" traffic\nCustomLog " + prefix + "/access.log traffic\n";
  c += "KeepAliveTimeout 120\nMaxKeepAliveRequests 0\n";
  c += "SSLEngine on\nSSLCertificateFile " + chain_pem + "\nSSLCertificateKeyFile " + key_pem + "\n";
  c += "SSLSessionCache none\n";
  c += "DocumentRoot " + root + "\n<Directory />\n  Require all granted\n</Directory>\n";
  return c;
}

// lighttpd: TLS on the test's port, plain HTTP on a second one for the log's marks.
std::string lighttpd_config(const std::string& prefix, int port, int plain_port, const std::string& root,
                            const std::string& chain_pem, const std::string& key_pem) {
  std::string c;
  c += "server.modules = (\"mod_openssl\", \"mod_accesslog\")\n";
  c += "server.document-root = \"" + root + "\"\n";
  c += "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port) + "\n";
  c += "server.pid-file = \"" + prefix + "/server.pid\"\n";
  c += "server.errorlog = \"" + prefix + "/error.log\"\n";
  c += "server.max-keep-alive-requests = 1000000\nserver.max-keep-alive-idle = 120\n";
  // The tests rewrite the site's files in place between runs: each answer from the file as it is.
  c += "server.stat-cache-engine = \"disable\"\n";
  c += "accesslog.filename = \"" + prefix + "/access.log\"\naccesslog.format = \"%m %b %U\"\n";
  c += "ssl.engine = \"enable\"\nssl.pemfile = \"" + chain_pem + "\"\nssl.privkey = \"" + key_pem + "\"\n";
  c += "$SERVER[\"socket\"] == \"127.0.0.1:" + std::to_string(plain_port) + "\" { ssl.engine = \"disable\" }\n";
  return c;
}

// One plain GET of path on port, its answer read to the end.
bool plain_get(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  ok = ok && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  char buffer[4096];
  while (ok) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
  }
  close(fd);
  return ok;
}

bool file_has(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
}

}  // namespace

Server::~Server() { stop(); }

bool Server::start(const std::string& root, const std::string& chain_pem, const std::string& key_pem,
                   bool ignore_ranges, Software kind) {
  software = kind;
  char dir[] = "/tmp/fnh-webserver-XXXXXX";
  if (!mkdtemp(dir)) return false;
  prefix = dir;
  // Apache's workers serve as another user when it is started as root: its folder too.
  if (software == Software::Apache) chmod(dir, 0755);
  for (int attempt = 0; attempt < 5; ++attempt) {
    port = free_loopback_port();
    plain_port = software == Software::Lighttpd ? free_loopback_port() : 0;
    std::string conf = prefix + "/server.conf";
    std::ofstream(conf) << (software == Software::Apache     ? apache_config(prefix, port, root, chain_pem, key_pem)
                            : software == Software::Lighttpd ? lighttpd_config(prefix, port, plain_port, root, chain_pem, key_pem)
                                                             : config(prefix, port, root, chain_pem, key_pem, ignore_ranges));
    std::string error_log = prefix + "/error.log";
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      // nginx goes when the server process goes, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      if (software == Software::Apache)
        execl(APACHE_BINARY, "apache2", "-d", prefix.c_str(), "-f", conf.c_str(), "-DFOREGROUND", static_cast<char*>(nullptr));
      else if (software == Software::Lighttpd)
        execl(LIGHTTPD_BINARY, "lighttpd", "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
      else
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
      if (pid_file_names(prefix, pid) && accepts_connections(port) && (plain_port == 0 || accepts_connections(plain_port)))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  std::ifstream log(prefix + "/error.log");
  std::fprintf(stderr, "the web server did not start:\n%s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
  return false;
}

void Server::traffic(uint64_t& requests, uint64_t& bytes) const {
  requests = 0;
  bytes = 0;
  const std::string path = prefix + "/access.log";
  if (software == Software::Lighttpd) {
    // lighttpd buffers its access log and writes it out on a hang-up: a marked request,
    // then hang-ups until the mark is written, and every answer before it is there too.
    const std::string mark = "/.fnh-log-mark-" + std::to_string(++marks);
    plain_get(plain_port, mark);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!file_has(path, mark) && std::chrono::steady_clock::now() < deadline) {
      kill(pid, SIGHUP);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::ifstream log(path);
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    std::string method, sent, url;
    fields >> method >> sent >> url;
    if (method != "GET" || url.rfind("/.fnh-log-mark-", 0) == 0) continue;
    requests += 1;
    // Apache and lighttpd write "-" for an answer without a body.
    bytes += std::strtoull(sent.c_str(), nullptr, 10);
  }
}

// Can be called repeatedly, since both parts reset their member. Waiting for the child first means
// nginx is no longer using the folder when it is deleted.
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
