// The HTTP client on Windows: WinHTTP, synchronous, one session and connection per
// Session so that the connection is kept alive between requests.
#include <algorithm>
#include <memory>
#include <string>

#include "core/options.h"
#include "plat/http_common.h"
#include "plat/http_testing.h"
#include "plat/tls.h"
#include "plat/win32/http_session.h"
#include "plat/win32/utf.h"

namespace plat {

namespace {

constexpr DWORD ACCESS_AUTOMATIC_PROXY = 4;       // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
constexpr DWORD PROTOCOLS_TLS12_TLS13 = 0x2800;
constexpr DWORD PROTOCOLS_TLS12 = 0x800;
constexpr DWORD REQUEST_FLAGS = WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !context || !info || length < 4) return;
  reinterpret_cast<Session*>(context)->secure_flags = *static_cast<const DWORD*>(info);
}

// A header as text; false when missing or longer than capacity - 1 characters.
template <size_t N>
bool header_text(HINTERNET request, DWORD query, wchar_t (&buffer)[N]) {
  DWORD bytes = sizeof buffer;
  buffer[0] = 0;
  return WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &bytes,
                             WINHTTP_NO_HEADER_INDEX) != FALSE;
}

DWORD status_code(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return status;
}

HINTERNET open_request(Session& session, const wchar_t* verb, const std::string& path) {
  if (!session.connection) return nullptr;
  std::wstring wide = to_utf16(session.base_path + path);
  HINTERNET request = WinHttpOpenRequest(session.connection, verb, wide.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, REQUEST_FLAGS);
  if (request) {
    // The receive time-out covers the wait for the response headers as well.
    DWORD timeout = net_timeout_ms();
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout, sizeof timeout);
  }
  return request;
}

struct RequestCloser {
  void operator()(void* request) const { WinHttpCloseHandle(request); }
};
using RequestHandle = std::unique_ptr<void, RequestCloser>;

// Sends the request and waits for the response headers, with the pinned fallback.
// Ok, or the failed send as the request's result.
NetResult send_request(Session& session, HINTERNET request, const wchar_t* headers) {
  NetResult failed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (session.pinned_mode) {
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }
    session.secure_flags = 0;
    BOOL sent = WinHttpSendRequest(request, headers ? headers : WINHTTP_NO_ADDITIONAL_HEADERS,
                                   headers ? static_cast<DWORD>(-1L) : 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                   reinterpret_cast<DWORD_PTR>(&session));
    if (sent && session.pinned_mode && !check_pinned_root(request, session.host_name))
      return {Net::Error, NET_SECURE_FAILURE, NotPinnedRoot | InvalidCa};
    // A failed first attempt leaves no code behind, only its reasons.
    if (sent && WinHttpReceiveResponse(request, nullptr)) return {Net::Ok, 0, failed.secure_flags};
    failed = {Net::Error, static_cast<int32_t>(GetLastError()), session.secure_flags};
    if (pinned_fallback_applies(failed.code, session.pinned_mode, session.secure_flags)) {
      session.pinned_mode = true;
      continue;
    }
    return failed;
  }
  return failed;
}

// The sink's answer: go on reading (Ok), or how the request ends.
NetResult after_sink(bool more, core::StopToken stop) {
  if (!more) return {stop.stop_requested() ? Net::Cancelled : Net::Error, 0, 0};
  return {stop.stop_requested() ? Net::Cancelled : Net::Ok, 0, 0};
}

// Reads what has arrived, whatever the buffer could hold, so that a trickle is noticed
// with its bytes (Wine's WinHttpReadData otherwise waits until the buffer is full).
// The sink still sees full blocks while the body flows.
NetResult read_body(HINTERNET request, const BodyPlan& plan, const ChunkSink& sink, Pace& pace,
                    core::StopToken stop) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[READ_BLOCK_SIZE]);
  if (stop.stop_requested()) return {Net::Cancelled, 0, 0};
  const uint64_t end_at = plan.end;
  const uint64_t limit = plan.limit;
  const size_t total = static_cast<size_t>(plan.total);
  size_t used = 0;
  uint64_t received = 0;
  // Bytes that came before a failure still go to the sink, so that a resume starts after them.
  auto fail = [&](int32_t error) {
    NetResult sunk = used > 0 ? after_sink(sink(buffer.get(), used, total), stop) : NetResult{Net::Ok, 0, 0};
    if (sunk.net != Net::Ok) return sunk;
    return NetResult{Net::Error, error, 0};
  };
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) return fail(static_cast<int32_t>(GetLastError()));
    // The body ends at its Content-Length, whatever follows (Wine would read on).
    if (available == 0 || received >= end_at) break;
    uint64_t want = capped_read_size(std::min<uint64_t>({available, READ_BLOCK_SIZE - used, end_at - received}));
    bool overlong = want > limit - received;
    if (overlong) want = limit - received;
    DWORD got = 0;
    if (want > 0 && !WinHttpReadData(request, buffer.get() + used, static_cast<DWORD>(want), &got))
      return fail(static_cast<int32_t>(GetLastError()));
    if (want > 0 && got == 0) break;
    used += got;
    received += got;
    pace.add(got);
    // The bandwidth cap's wait is ours, not the server's slowness.
    pace.paused(keep_to_rate(got, stop));
    if (overlong) return fail(NET_INVALID_RESPONSE);
    // Under a bandwidth cap each piece goes on at once, so that the progress moves with it.
    if (used >= capped_read_size(READ_BLOCK_SIZE)) {
      NetResult sunk = after_sink(sink(buffer.get(), used, total), stop);
      used = 0;
      if (sunk.net != Net::Ok) return sunk;
    } else if (stop.stop_requested()) {
      if (used > 0) sink(buffer.get(), used, total);
      return {Net::Cancelled, 0, 0};
    }
    if (pace.too_slow()) return fail(NET_TIMEOUT);
  }
  if (used > 0) return after_sink(sink(buffer.get(), used, total), stop);
  return {Net::Ok, 0, 0};
}

// Reads a short error body and drops it, so that the connection serves the next request;
// past DRAIN_LIMIT bytes, or when the server dawdles, the connection is given up instead.
// announced: its Content-Length, 0 when it has none (Wine would wait for more).
void drop_body(HINTERNET request, uint64_t announced, Pace& pace, core::StopToken stop) {
  uint8_t scrap[4096];
  uint64_t dropped = 0;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available) || available == 0) return;
    DWORD got = 0;
    if (!WinHttpReadData(request, scrap, std::min<DWORD>(available, sizeof scrap), &got) || got == 0) return;
    dropped += got;
    pace.add(got);
    if ((announced && dropped >= announced) || dropped > DRAIN_LIMIT || stop.stop_requested() || pace.too_slow())
      return;
  }
}

// A header as UTF-8, empty when missing or too long to be genuine.
template <size_t N>
std::string header_value(HINTERNET request, DWORD query) {
  wchar_t buffer[N];
  return header_text(request, query, buffer) ? to_utf8(buffer) : std::string();
}

// The user's own proxy, when it is a plain one (no script, no detection): WinHTTP's
// automatic proxy follows it on Windows 8.1 and later, but not every WinHTTP does (Wine's
// reads only the machine's setting), so it is named to the session here. Null when the
// user has none, which leaves the choice to the automatic proxy.
HINTERNET open_with_users_proxy(const std::wstring& agent) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&user)) return nullptr;
  HINTERNET opened = nullptr;
  if (!user.fAutoDetect && user.lpszAutoConfigUrl == nullptr && user.lpszProxy != nullptr && *user.lpszProxy)
    opened = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.lpszProxy,
                         user.lpszProxyBypass ? user.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0);
  for (LPWSTR text : {user.lpszAutoConfigUrl, user.lpszProxy, user.lpszProxyBypass})
    if (text) GlobalFree(text);
  return opened;
}

}  // namespace

SessionPtr create_session(core::StopToken stop) {
  SessionPtr session(new Session());
  session->stop = stop;
  return session;
}

Result<void> open_session(Session& session, const std::string& host_and_port) {
  std::wstring agent = to_utf16(USER_AGENT);
  session.session = open_with_users_proxy(agent);
  if (!session.session)
    session.session = WinHttpOpen(agent.c_str(), ACCESS_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.session)
    session.session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.session) return system_error(GetLastError());
  int timeout = static_cast<int>(net_timeout_ms());
  WinHttpSetTimeouts(session.session, timeout, timeout, timeout, timeout);
  WinHttpSetStatusCallback(session.session, on_status, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
  DWORD protocols = PROTOCOLS_TLS12_TLS13;
  if (!WinHttpSetOption(session.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = PROTOCOLS_TLS12;
    WinHttpSetOption(session.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  core::HostAddress address = core::split_host(host_and_port);
  session.host_name = address.name;
  session.base_path = address.path;
  // WinHTTP takes an IPv6 address in the brackets of a URL; the name the certificate is
  // checked against stays bare.
  const bool ipv6 = address.name.find(':') != std::string::npos;
  std::wstring host = to_utf16(ipv6 ? "[" + address.name + "]" : address.name);
  session.connection = WinHttpConnect(session.session, host.c_str(), static_cast<INTERNET_PORT>(address.port), 0);
  if (!session.connection) return system_error(GetLastError());
  return {};
}

void close_session(Session* session) {
  if (!session) return;
  if (session->connection) WinHttpCloseHandle(session->connection);
  if (session->session) WinHttpCloseHandle(session->session);
  delete session;
}

NetResult http_get(Session& session, const std::string& path, uint64_t offset, uint64_t length,
                   const ChunkSink& sink, uint32_t deadline_ms) {
  Pace pace(deadline_ms);
  RequestHandle request(open_request(session, L"GET", path));
  if (!request) return {Net::Error, static_cast<int32_t>(GetLastError()), 0};
  wchar_t headers[160];
  bool ranged = true;
  if (length > 0)
    swprintf(headers, 160, L"Cache-Control: no-cache\r\nRange: bytes=%llu-%llu\r\n",
             static_cast<unsigned long long>(offset), static_cast<unsigned long long>(offset + length - 1));
  else if (offset > 0)
    swprintf(headers, 160, L"Cache-Control: no-cache\r\nRange: bytes=%llu-\r\n",
             static_cast<unsigned long long>(offset));
  else {
    swprintf(headers, 160, L"Cache-Control: no-cache\r\n");
    ranged = false;
  }
  NetResult sent = send_request(session, request.get(), headers);
  if (sent.net != Net::Ok) return sent;

  DWORD status = status_code(request.get());
  std::string range = status == 206 ? header_value<96>(request.get(), WINHTTP_QUERY_CONTENT_RANGE) : std::string();
  std::string body_length = header_value<32>(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
  BodyPlan plan = plan_body(status, ranged, offset, length, range, body_length);
  if (plan.answer.net != Net::Ok && plan.drain) drop_body(request.get(), header_number(body_length), pace, session.stop);
  NetResult ended = plan.answer.net == Net::Ok ? read_body(request.get(), plan, sink, pace, session.stop) : plan.answer;
  ended.secure_flags = sent.secure_flags;
  return ended;
}

HeadResult http_head(Session& session, const std::string& path) {
  HeadResult head;
  RequestHandle request(open_request(session, L"HEAD", path));
  if (!request) return head;
  if (send_request(session, request.get(), nullptr).net != Net::Ok) return head;
  // The answer has no body, so this read ends at once; without it Wine closes the
  // connection with the request and the next request pays a new handshake (about 8 ms
  // there, for every changed file of a check).
  uint8_t none[1];
  DWORD got = 0;
  WinHttpReadData(request.get(), none, sizeof none, &got);
  if (status_code(request.get()) != 200) return head;
  head.ok = true;
  head.size = header_number(header_value<32>(request.get(), WINHTTP_QUERY_CONTENT_LENGTH));
  SYSTEMTIME when{};
  DWORD bytes = sizeof when;
  FILETIME ticks{};
  if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LAST_MODIFIED | WINHTTP_QUERY_FLAG_SYSTEMTIME,
                          WINHTTP_HEADER_NAME_BY_INDEX, &when, &bytes, WINHTTP_NO_HEADER_INDEX) &&
      SystemTimeToFileTime(&when, &ticks)) {
    uint64_t value = (static_cast<uint64_t>(ticks.dwHighDateTime) << 32) | ticks.dwLowDateTime;
    head.modified = static_cast<int64_t>(value / 10000000ULL) - 11644473600LL;
  }
  return head;
}

void force_pinned_mode_for_testing(Session& session) { session.pinned_mode = true; }
bool session_pinned_mode(const Session& session) { return session.pinned_mode; }
core::StopToken session_stop(const Session& session) { return session.stop; }

}  // namespace plat
