#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/version.h"

namespace plat {

// TooLarge: a small text (fetch_once) reached TEXT_LIMIT; the same answer would come
// again, so it is neither retried nor taken for a network failure.
enum class Net { Ok = 0, NotFound = 1, HttpStatus = 2, Error = 3, Cancelled = 4, NoResume = 5, TooLarge = 6 };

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
// windows of rate_window_ms(), and each attempt at a checksum text must be complete
// within text_deadline_ms(); otherwise it ends as a time-out (Error, NET_TIMEOUT).
inline constexpr uint32_t MIN_RATE = 1024;
// A body that runs past the size the server announced for it (Content-Length, the
// span of Content-Range, or the range asked for when neither says) is a broken
// answer: Error with NET_INVALID_RESPONSE, the bytes up to the size delivered. So is
// a 206 whose Content-Range starts elsewhere than asked, with no byte delivered.
// plat/http_common.h holds the rules both clients apply to an answer, plat/http_testing.h
// the test hooks.
inline constexpr int MD5_TEXT_ATTEMPTS = 4;

// One client context to current_host, owned by one thread. Defined by each platform.
struct Session;

struct SessionDeleter {
  void operator()(Session* session) const;  // close_session
};
using SessionPtr = std::unique_ptr<Session, SessionDeleter>;

// A new, unopened session record.
SessionPtr create_session();
// Opens the client and connects to current_host; false if either fails.
bool open_session(Session& session);
// Closes the connection, then the client, and frees the record (null is fine).
void close_session(Session* session);

// The calling thread's open session, or null.
extern thread_local Session* current_session;

// Opens a fresh session to current_host and, when that works, installs it as
// this thread's current_session until the object goes away; the previous value
// is put back before the session is closed. Nested ones end in reverse order.
struct ScopedSession {
  ScopedSession();
  ~ScopedSession();
  ScopedSession(const ScopedSession&) = delete;
  ScopedSession& operator=(const ScopedSession&) = delete;

  bool ok() const { return installed; }
  Session& session() { return *owned; }

  SessionPtr owned;
  Session* previous = nullptr;
  bool installed = false;
};

// bytes, their count, and the resource's full size as announced (0 if not); false stops.
using ChunkSink = std::function<bool(const uint8_t* data, size_t count, size_t total)>;

// path is already percent-encoded; length 0 means up to the end. deadline_ms, when
// not 0, bounds the whole request.
Net http_get(Session& session, const std::string& path, uint64_t offset, uint64_t length,
             const ChunkSink& sink, int32_t& code, uint32_t deadline_ms = 0);
// size from Content-Length; modified in Unix seconds from Last-Modified (0 if absent).
bool http_head(Session& session, const std::string& path, uint64_t& size, int64_t& modified);

std::string url_encode(std::string_view path);

// Caps the bodies of every GET of the process together at bytes_per_second (0 lifts
// the cap). The run sets it before its first request.
void cap_download_rate(uint64_t bytes_per_second);

// One GET of a small text with current_session; code must not be null. A text that
// reaches TEXT_LIMIT answers TooLarge.
Net fetch_once(const std::string& url, std::string& out, int32_t* code);
// fetch_once with up to four attempts, each within text_deadline_ms(), waiting 2, 4
// and 8 s between them (not after Ok, NotFound, Cancelled or TooLarge).
Net fetch_md5_text(const std::string& url, std::string& out, int32_t* code);

}  // namespace plat
