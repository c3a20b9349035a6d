#pragma once
// The HTTPS client port: sessions to one update host and the requests made on them.
// The rules both clients share live in plat/http_common.h, the test hooks in
// plat/http_testing.h.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/stop_token.h"
#include "core/version.h"
#include "plat/error.h"

namespace plat {

// TooLarge: a small text (fetch_once) reached TEXT_LIMIT; the same answer would come
// again, so it is neither retried nor taken for a network failure.
enum class Net { Ok = 0, NotFound = 1, HttpStatus = 2, Error = 3, Cancelled = 4, NoResume = 5, TooLarge = 6 };

// What one request ended with, as one value.
struct NetResult {
  Net net = Net::Error;
  // The status for HttpStatus; the network or system error number for Error (0 when
  // the sink refused the data); 0 otherwise.
  int32_t code = 0;
  // The TLS layer's reasons (SecureFlags) met by the request's send: those of the
  // failed send, or, after the pinned fallback, those of the first attempt. They
  // explain a 12175.
  uint32_t secure_flags = 0;
  // What the system itself said of an Error where code alone says less, for the text a
  // player reads: on Linux the errno of a failed connection, or minus the libcurl code of
  // a failure without a Windows number of its own; 0 otherwise (on Windows code is the
  // system's number).
  int32_t system_error = 0;
};

inline constexpr const char* USER_AGENT = "FNH-Updater/" FNH_VERSION;

// Time-outs of name resolution, connect, send and receive (a receive time-out is
// this long without a byte, not a limit on the whole body).
inline constexpr uint32_t NET_TIMEOUT_MS = 30000;
// The most bytes one sink call receives; one buffer of this size per http_get.
inline constexpr size_t READ_BLOCK_SIZE = 262144;
// fetch_once refuses a text that reaches this size.
inline constexpr size_t TEXT_LIMIT = 8388608;
// A server can trickle a byte now and then and so never trip the receive time-out.
// Every GET therefore must bring at least MIN_RATE bytes per second, averaged over
// windows of rate_window_ms(), and a request given a deadline must be complete
// within it; otherwise it ends as a time-out (Error, NET_TIMEOUT).
inline constexpr uint32_t MIN_RATE = 1024;

// One client context to one update host, owned by one thread. Defined by each platform.
struct Session;

struct SessionDeleter {
  void operator()(Session* session) const;  // close_session
};
using SessionPtr = std::unique_ptr<Session, SessionDeleter>;

// A new, unopened session record. Its requests end as Cancelled once stop is requested.
SessionPtr create_session(core::StopToken stop);
// Opens the client and connects to host ("name[:port]"); fails if either fails.
Result<void> open_session(Session& session, const std::string& host);
// Closes the connection, then the client, and frees the record (null is fine).
void close_session(Session* session);
// A session opened to host, or null when it could not be opened; stop as for create_session.
SessionPtr connect_session(const std::string& host, core::StopToken stop);
// The stop request the session was made with.
core::StopToken session_stop(const Session& session);

// bytes, their count, and the resource's full size as announced (0 if not); false stops.
using ChunkSink = std::function<bool(const uint8_t* data, size_t count, size_t total)>;

// path is already percent-encoded; length 0 means up to the end. deadline_ms, when
// not 0, bounds the whole request. A body that runs past the size the server
// announced for it is a broken answer (Error, NET_INVALID_RESPONSE) with the bytes
// up to that size delivered.
NetResult http_get(Session& session, const std::string& path, uint64_t offset, uint64_t length,
                   const ChunkSink& sink, uint32_t deadline_ms = 0);

struct HeadResult {
  bool ok = false;        // the server answered 200
  uint64_t size = 0;      // from Content-Length
  int64_t modified = 0;   // Unix seconds from Last-Modified, 0 if absent
};
HeadResult http_head(Session& session, const std::string& path);

std::string url_encode(std::string_view path);

// Caps the bodies of every GET of the process together at bytes_per_second (0 lifts
// the cap). The run sets it before its first request.
void cap_download_rate(uint64_t bytes_per_second);

// One GET of a small text (url not yet encoded). A text that reaches TEXT_LIMIT
// answers TooLarge.
NetResult fetch_once(Session& session, const std::string& url, std::string& out, uint32_t deadline_ms = 0);

}  // namespace plat
