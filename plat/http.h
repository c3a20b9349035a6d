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
// An error answer's body is read and dropped only up to DRAIN_LIMIT bytes, whatever
// its headers say; beyond that the connection is given up.
inline constexpr uint64_t DRAIN_LIMIT = 65536;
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

// Caps the bodies of every GET of the process together at bytes_per_second (0 lifts
// the cap). The run sets it before its first request.
void cap_download_rate(uint64_t bytes_per_second);

// One GET of a small text with current_session; code must not be null. A text that
// reaches TEXT_LIMIT answers TooLarge.
Net fetch_once(const std::string& url, std::string& out, int32_t* code);
// fetch_once with up to four attempts, each within text_deadline_ms(), waiting 2, 4
// and 8 s between them (not after Ok, NotFound, Cancelled or TooLarge).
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
// test shortened it), and the limits that follow from it: 60 s and 120 s.
uint32_t net_timeout_ms();
uint32_t rate_window_ms();
uint32_t text_deadline_ms();

// Keeps a trickling server from holding a request: fed with every byte that arrives
// (headers too) and asked whenever the client library comes back, also while it waits.
struct Pace {
  explicit Pace(uint32_t deadline_ms = 0);
  void add(uint64_t bytes) { window_bytes += bytes; }
  // True once the request is over its deadline or a whole window brought less than
  // MIN_RATE bytes per second.
  bool too_slow();
  // A wait of our own (the bandwidth cap) is not the server's slowness.
  void paused(uint64_t ms) {
    start += ms;
    window_start += ms;
  }

  uint64_t start = 0;
  uint64_t window_start = 0;
  uint64_t window_bytes = 0;
  uint32_t deadline = 0;
  uint32_t window = 0;
};

// Under a bandwidth cap a body is read in pieces of at most this size, so that the
// transfers sharing the cap take turns in short waits.
inline constexpr size_t RATE_PIECE = 16384;
// want, or RATE_PIECE when that is smaller and a cap is in force.
size_t capped_read_size(size_t want);
// Books bytes just read against the cap and waits as long as it asks (less when
// cancel_requested is set); answers the milliseconds waited, which the request's own
// time limits must not count against the server.
uint64_t keep_to_rate(uint64_t bytes);

// The span a 206's Content-Range names ("bytes a-b/t"): false when it names none.
bool content_range_span(const std::string& value, uint64_t& first, uint64_t& last);

}  // namespace plat
