// The HTTP client on Linux: libcurl, one easy handle per Session so that its
// connection stays alive from one request to the next.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/options.h"
#include "core/strings.h"
#include "plat/http_common.h"
#include "plat/http_testing.h"
#include "plat/posix/http_session.h"
#include "plat/tls.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trimmed(const char* data, size_t size) {
  size_t begin = 0;
  while (begin < size && (data[begin] == ' ' || data[begin] == '\t')) ++begin;
  while (size > begin && (data[size - 1] == '\r' || data[size - 1] == '\n' || data[size - 1] == ' ' ||
                          data[size - 1] == '\t'))
    --size;
  return std::string(data + begin, size - begin);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one request learns while curl runs it.
struct Transfer {
  Session* session = nullptr;
  bool head = false;
  bool ranged = false;
  uint64_t offset = 0;
  uint64_t length = 0;
  const ChunkSink* sink = nullptr;

  // The header block being read (curl reports one block per response, redirects included).
  long status = 0;
  bool has_location = false;
  std::string content_range;
  std::string content_length;
  std::string last_modified;

  // Set once the final response's headers are in.
  bool headers_done = false;
  bool decided = false;  // the answer is known without the body
  BodyPlan plan;
  uint64_t drained = 0;
  size_t total = 0;
  uint64_t received = 0;
  bool overlong = false;  // the body ran past limit

  // One read buffer per request; curl hands over at most 16 KiB at a time.
  std::unique_ptr<uint8_t[]> block{new uint8_t[READ_BLOCK_SIZE]};
  size_t block_used = 0;
  bool sink_refused = false;
  bool cancelled = false;

  Clock::time_point last_activity = Clock::now();
  std::chrono::milliseconds idle_limit{NET_TIMEOUT_MS};
  bool timed_out = false;
  curl_off_t moved = 0;
  Pace pace;
};

void header_line(Transfer& t, const char* data, size_t size) {
  if (size >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    t.status = 0;
    t.has_location = false;
    t.content_range.clear();
    t.content_length.clear();
    t.last_modified.clear();
    const char* space = static_cast<const char*>(std::memchr(data, ' ', size));
    if (space) t.status = static_cast<long>(header_number(trimmed(space + 1, size - (space + 1 - data))));
    return;
  }
  const char* colon = static_cast<const char*>(std::memchr(data, ':', size));
  if (!colon) return;
  std::string name(data, colon - data);
  std::string value = trimmed(colon + 1, size - (colon + 1 - data));
  if (strcasecmp(name.c_str(), "Content-Range") == 0)
    t.content_range = value.size() <= 95 ? value : std::string();
  else if (strcasecmp(name.c_str(), "Content-Length") == 0)
    t.content_length = value.size() <= 31 ? value : std::string();
  else if (strcasecmp(name.c_str(), "Last-Modified") == 0)
    t.last_modified = value;
  else if (strcasecmp(name.c_str(), "Location") == 0)
    t.has_location = true;
}

// The plan for the final response, once its headers are in. False aborts the transfer.
bool judge_response(Transfer& t) {
  t.plan = plan_body(t.status, t.ranged, t.offset, t.length, t.content_range, t.content_length);
  t.total = static_cast<size_t>(t.plan.total);
  if (t.plan.answer.net != Net::Ok) {
    t.decided = true;
    return t.plan.drain;
  }
  if (t.session->stop.stop_requested()) {
    t.cancelled = true;
    return false;
  }
  return true;
}

size_t on_header(char* data, size_t, size_t size, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  t.last_activity = Clock::now();
  t.pace.add(size);
  bool blank = size <= 2 && (size == 0 || data[0] == '\r' || data[0] == '\n');
  if (!blank) {
    header_line(t, data, size);
    return size;
  }
  if (t.status < 200 || (is_redirect(t.status) && t.has_location)) return size;  // not the final answer
  t.headers_done = true;
  if (t.head) return size;
  return judge_response(t) ? size : 0;
}

bool deliver_block(Transfer& t) {
  bool more = (*t.sink)(t.block.get(), t.block_used, t.total);
  t.block_used = 0;
  if (!more) {
    t.sink_refused = true;
    return false;
  }
  if (t.session->stop.stop_requested()) {
    t.cancelled = true;
    return false;
  }
  return true;
}

size_t on_body(char* data, size_t, size_t size, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  t.last_activity = Clock::now();
  t.pace.add(size);
  if (t.decided) {
    t.drained += size;
    return t.plan.drain && t.drained <= DRAIN_LIMIT ? size : 0;
  }
  if (size > t.plan.limit - t.received) {
    size = static_cast<size_t>(t.plan.limit - t.received);
    t.overlong = true;
  }
  t.received += size;
  // Under a bandwidth cap each piece goes on at once, so that the progress moves with it.
  const size_t full = capped_read_size(READ_BLOCK_SIZE);
  size_t used = 0;
  while (used < size) {
    size_t take = std::min(size - used, READ_BLOCK_SIZE - t.block_used);
    std::memcpy(t.block.get() + t.block_used, data + used, take);
    t.block_used += take;
    used += take;
    if (t.block_used >= full && !deliver_block(t)) return 0;
  }
  if (t.overlong) return 0;
  // The bandwidth cap's wait is ours: neither the idle limit nor the pace counts it.
  if (uint64_t waited = keep_to_rate(size, t.session->stop)) {
    t.pace.paused(waited);
    t.last_activity = Clock::now();
  }
  // A cancel must not wait for a slow body to fill the block: hand over what is
  // there and stop.
  if (t.session->stop.stop_requested()) {
    if (t.block_used > 0) deliver_block(t);
    t.cancelled = true;
    return 0;
  }
  return size;
}

// The connection is up (name, TCP and TLS done, under the connect time-out): the
// receive time-out starts now.
int on_connected(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The receive time-out: this long without a byte in either direction.
int on_progress(void* user, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total, curl_off_t up_now) {
  (void)down_total;
  (void)up_total;
  Transfer& t = *static_cast<Transfer*>(user);
  curl_off_t moved = down_now + up_now;
  Clock::time_point now = Clock::now();
  if (moved != t.moved) {
    t.moved = moved;
    t.last_activity = now;
  }
  if (now - t.last_activity >= t.idle_limit || t.pace.too_slow()) {
    t.timed_out = true;
    return 1;
  }
  return 0;
}

std::string server_url(const Session& session, const std::string& path) {
  bool ipv6 = session.host_name.find(':') != std::string::npos;
  std::string host = ipv6 ? "[" + session.host_name + "]" : session.host_name;
  return "https://" + host + ":" + std::to_string(session.port) + session.base_path + path;
}

void configure(Session& session, Transfer& t, const std::string& path, curl_slist* headers) {
  CURL* easy = session.easy;
  curl_easy_reset(easy);  // keeps the connection cache
  std::string url = server_url(session, path);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, USER_AGENT);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(net_timeout_ms()));
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Every new connection runs the whole verification; a resumed TLS session would skip it.
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, install_verification);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &session);
  // The OpenSSL convention: these variables, when set, replace the system's store.
  const char* cert_file = std::getenv("SSL_CERT_FILE");
  const char* cert_dir = std::getenv("SSL_CERT_DIR");
  if ((cert_file && *cert_file) || (cert_dir && *cert_dir)) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, cert_file && *cert_file ? cert_file : nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, cert_dir && *cert_dir ? cert_dir : nullptr);
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  if (t.head) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
}

curl_slist* request_headers(const std::string& range) {
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  headers = curl_slist_append(headers, "Accept:");
  if (!range.empty()) headers = curl_slist_append(headers, range.c_str());
  return headers;
}

// One run of the request. False when it failed before the final response's
// headers were in (a failed send).
bool perform_once(Session& session, Transfer& t, CURLcode& result) {
  session.secure_flags = 0;
  session.pinned_check_failed = false;
  t.last_activity = Clock::now();
  t.idle_limit = std::chrono::milliseconds(net_timeout_ms());
  t.moved = 0;
  result = curl_easy_perform(session.easy);
  return t.headers_done;
}

int32_t failure_code(const Transfer& t, CURLcode result) {
  if (t.timed_out) return NET_TIMEOUT;
  return net_error_for_curl(result);
}

// A failed transfer as a result: its number, its reasons and the system's own word.
NetResult failure(const Session& session, const Transfer& t, CURLcode result, uint32_t secure_flags) {
  NetResult failed{Net::Error, failure_code(t, result), secure_flags};
  if (!t.timed_out) {
    long os_errno = 0;
    curl_easy_getinfo(session.easy, CURLINFO_OS_ERRNO, &os_errno);
    failed.system_error = system_error_for_curl(result, static_cast<int>(os_errno));
  }
  return failed;
}

// The send with the pinned fallback: a first handshake whose only complaint is an
// unknown authority is repeated with the session in pinned mode. Ok once the final
// response's headers are in, else the failed send as the request's result.
NetResult send_request(Session& session, Transfer& t, const std::string& path, curl_slist* headers,
                       CURLcode& result) {
  NetResult failed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    configure(session, t, path, headers);
    // A failed first attempt leaves no code behind, only its reasons.
    if (perform_once(session, t, result)) return {Net::Ok, 0, failed.secure_flags};
    if (session.pinned_mode && session.pinned_check_failed)
      return {Net::Error, NET_SECURE_FAILURE, NotPinnedRoot | InvalidCa};
    int32_t code = failure_code(t, result);
    if (code == NET_SECURE_FAILURE && session.secure_flags == 0 && result == CURLE_SSL_CONNECT_ERROR)
      session.secure_flags = ChannelError;
    failed = failure(session, t, result, session.secure_flags);
    if (pinned_fallback_applies(code, session.pinned_mode, session.secure_flags)) {
      session.pinned_mode = true;
      continue;
    }
    return failed;
  }
  return failed;
}

// Bytes held back in the block are the sink's before the request ends, so that a
// resume starts after them.
NetResult flush_then(Transfer& t, NetResult result) {
  if (t.block_used > 0 && !deliver_block(t))
    return {t.cancelled || t.session->stop.stop_requested() ? Net::Cancelled : Net::Error, 0, 0};
  return result;
}

// How a request whose send succeeded ends.
NetResult body_result(Transfer& t, CURLcode result) {
  if (t.decided) return t.plan.answer;
  if (t.cancelled) return {Net::Cancelled, 0, 0};
  if (t.sink_refused) return {t.session->stop.stop_requested() ? Net::Cancelled : Net::Error, 0, 0};
  if (t.overlong) return flush_then(t, {Net::Error, NET_INVALID_RESPONSE, 0});
  if (result != CURLE_OK) return flush_then(t, failure(*t.session, t, result, 0));
  return flush_then(t, {Net::Ok, 0, 0});
}

}  // namespace

SessionPtr create_session(core::StopToken stop) {
  SessionPtr session(new Session());
  session->stop = stop;
  return session;
}

Result<void> open_session(Session& session, const std::string& host) {
  init_curl_once();
  core::HostAddress address = core::split_host(host);
  session.host_name = address.name;
  session.port = address.port;
  session.base_path = address.path;
  if (!session.easy) session.easy = curl_easy_init();
  if (!session.easy) return described_error("libcurl could not make a transfer");
  return {};
}

void close_session(Session* session) {
  if (!session) return;
  if (session->easy) curl_easy_cleanup(session->easy);
  delete session;
}

NetResult http_get(Session& session, const std::string& path, uint64_t offset, uint64_t length,
                   const ChunkSink& sink, uint32_t deadline_ms) {
  if (!session.easy) return {Net::Error, 0, 0};
  std::string range;
  if (length > 0)
    range = core::string_printf("Range: bytes=%llu-%llu", static_cast<unsigned long long>(offset),
                          static_cast<unsigned long long>(offset + length - 1));
  else if (offset > 0)
    range = core::string_printf("Range: bytes=%llu-", static_cast<unsigned long long>(offset));
  curl_slist* headers = request_headers(range);

  Transfer t;
  t.session = &session;
  t.ranged = !range.empty();
  t.offset = offset;
  t.length = length;
  t.sink = &sink;
  t.pace = Pace(deadline_ms);

  CURLcode result = CURLE_OK;
  NetResult sent = send_request(session, t, path, headers, result);
  curl_slist_free_all(headers);
  if (sent.net != Net::Ok) {
    // A redirect to plain HTTP is not followed: the redirect is the answer.
    if (result == CURLE_UNSUPPORTED_PROTOCOL && is_redirect(t.status))
      return {Net::HttpStatus, static_cast<int32_t>(t.status), 0};
    return sent;
  }
  NetResult ended = body_result(t, result);
  ended.secure_flags = sent.secure_flags;
  return ended;
}

HeadResult http_head(Session& session, const std::string& path) {
  HeadResult head;
  if (!session.easy) return head;
  curl_slist* headers = request_headers(std::string());
  Transfer t;
  t.session = &session;
  t.head = true;
  CURLcode result = CURLE_OK;
  NetResult sent = send_request(session, t, path, headers, result);
  curl_slist_free_all(headers);
  if (sent.net != Net::Ok || result != CURLE_OK || t.status != 200) return head;
  head.ok = true;
  head.size = header_number(t.content_length);
  if (!t.last_modified.empty()) {
    time_t when = curl_getdate(t.last_modified.c_str(), nullptr);
    if (when != -1) head.modified = static_cast<int64_t>(when);
  }
  return head;
}

void force_pinned_mode_for_testing(Session& session) { session.pinned_mode = true; }
bool session_pinned_mode(const Session& session) { return session.pinned_mode; }
core::StopToken session_stop(const Session& session) { return session.stop; }

}  // namespace plat
