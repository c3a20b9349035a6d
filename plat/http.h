#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/version.h"

namespace plat {

enum class Net { Ok = 0, NotFound = 1, HttpStatus = 2, Error = 3, Cancelled = 4, NoResume = 5 };

inline constexpr const char* USER_AGENT = "FNH-Updater/" FNH_VERSION;

// Time-outs of name resolution, connect, send and receive (a receive time-out is
// this long without a byte, not a limit on the whole body).
inline constexpr uint32_t NET_TIMEOUT_MS = 30000;
// The most bytes one sink call receives; one buffer of this size per http_get.
inline constexpr size_t READ_BLOCK_SIZE = 262144;
// fetch_once refuses a text that reaches this size.
inline constexpr size_t TEXT_LIMIT = 8388608;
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

// path is already percent-encoded; length 0 means up to the end.
Net http_get(Session& session, const std::string& path, uint64_t offset, uint64_t length,
             const ChunkSink& sink, int32_t& code);
// size from Content-Length; modified in Unix seconds from Last-Modified (0 if absent).
bool http_head(Session& session, const std::string& path, uint64_t& size, int64_t& modified);

// The status rules of a GET, judged from the final answer's status before any byte
// of the body: Ok when the body is to be read, else the result to return (with the
// status as its code for HttpStatus). ranged: a Range header was sent.
Net status_answer(long status, bool ranged, uint64_t offset);

std::string url_encode(std::string_view path);

// The leading decimal digits of a header value, 0 without any. A number too large
// for 64 bits reads as the largest one: wrapping round would turn an absurd size
// into a plausible one.
uint64_t header_number(std::string_view value);
// The full size behind the slash of a Content-Range value ("bytes 0-4/10" gives 10);
// 0 without a slash or when the size is "*".
uint64_t content_range_total(std::string_view value);

// One GET of a small text with current_session; code must not be null.
Net fetch_once(const std::string& url, std::string& out, int32_t* code);
// fetch_once with up to four attempts, waiting 2, 4 and 8 s between them.
Net fetch_md5_text(const std::string& url, std::string& out, int32_t* code);

// ---- Test seams: the program itself never calls these. ----

// Replaces the waits of fetch_md5_text (null restores plat::sleep_ms).
using SleepFunction = void (*)(uint32_t ms);
void set_md5_retry_sleep_for_testing(SleepFunction sleep);

// Shortens every network time-out of sessions opened afterwards (0 restores 30 s).
void set_net_timeout_for_testing(uint32_t ms);

// Puts a session into pinned mode from its next request on, as if the system had
// reported an unknown authority (for platforms whose TLS layer never reports it).
void force_pinned_mode_for_testing(Session& session);
bool session_pinned_mode(const Session& session);

// For the platform implementations: the time-out in force (NET_TIMEOUT_MS unless a
// test shortened it).
uint32_t net_timeout_ms();

}  // namespace plat
