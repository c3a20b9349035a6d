#pragma once
// The rules of the HTTP protocol as this program applies them, written once for
// both clients: the clients move bytes, these decide what the bytes mean.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plat/http.h"

namespace plat {

// An error answer's body is read and dropped only up to DRAIN_LIMIT bytes, whatever
// its headers say; beyond that the connection is given up.
inline constexpr uint64_t DRAIN_LIMIT = 65536;

// The status rules of a GET, judged from the final answer's status before any byte
// of the body: Ok when the body is to be read, else the result to return (with the
// status as its code for HttpStatus). ranged: a Range header was sent.
Net status_answer(long status, bool ranged, uint64_t offset);

// What the final answer's headers decide before any byte of a GET's body.
struct BodyPlan {
  // Ok: read the body. Anything else is the request's result, without the body.
  NetResult answer;
  // With an answer other than Ok: its body is small enough to read and drop, which
  // keeps the connection for the next request.
  bool drain = false;
  // The resource's full size as announced (Content-Range total, or Content-Length of
  // a 200), 0 when unknown: what the sink is told.
  uint64_t total = 0;
  // The body ends here (Content-Length), whatever follows on the connection.
  uint64_t end = UINT64_MAX;
  // The most bytes the answer may carry: its Content-Length, the span of its
  // Content-Range, or the range asked for when neither says. A body that runs past
  // it is a broken answer.
  uint64_t limit = UINT64_MAX;
};

// The request: ranged (a Range header was sent), offset and length (0: to the end)
// as asked; the answer: its status and its Content-Range and Content-Length values
// (empty when absent or too long to be genuine). A 206 whose Content-Range starts
// elsewhere than asked is a broken answer (Error, NET_INVALID_RESPONSE).
BodyPlan plan_body(long status, bool ranged, uint64_t offset, uint64_t length, std::string_view content_range,
                   std::string_view content_length);

// The leading decimal digits of a header value, 0 without any. A number too large
// for 64 bits reads as the largest one: wrapping round would turn an absurd size
// into a plausible one.
uint64_t header_number(std::string_view value);
// The full size behind the slash of a Content-Range value ("bytes 0-4/10" gives 10);
// 0 without a slash or when the size is "*".
uint64_t content_range_total(std::string_view value);
// The span a 206's Content-Range names ("bytes a-b/t"): false when it names none.
bool content_range_span(std::string_view value, uint64_t& first, uint64_t& last);

// The time-out in force (NET_TIMEOUT_MS unless a test shortened it), and the limits
// that follow from it: the minimum-rate window (60 s) and the deadline of one
// attempt at a small text (120 s).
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
// Books bytes just read against the cap and waits as long as it asks (less once stop is
// requested); answers the milliseconds waited, which the request's own time limits must
// not count against the server.
uint64_t keep_to_rate(uint64_t bytes, core::StopToken stop);

}  // namespace plat
