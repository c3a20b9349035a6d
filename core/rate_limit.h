#pragma once
// The bandwidth cap shared by every transfer of the process.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace core {

// A bandwidth cap shared by every transfer of the process: each one books the bytes it
// has just read and waits as long as the cap asks before it reads on, so the sum over
// all of them keeps to the rate however many run at once.

// Below this the connections themselves suffer: a download then waits seconds between
// two reads and servers start to give up on it.
inline constexpr uint64_t MIN_MAX_RATE = 16384;

// What "--max-rate" was given: digits with an optional fraction and an optional k, M or
// G (either case, 1024-based, as curl reads --limit-rate). 0 means no cap. Empty for
// anything else, and for a rate too large to count in bytes.
std::optional<uint64_t> parse_rate(const std::string& text);

struct RateLimit {
  std::mutex mutex;
  // 0: no cap.
  uint64_t bytes_per_second = 0;
  // Microseconds (on the caller's clock) at which the bytes booked so far have all
  // been earned. Earlier than now when the transfers were slower than the cap.
  uint64_t earned_at_us = 0;
};

// How far ahead of the cap the transfers may run before anyone waits: smooths the
// waits without letting a burst show.
inline constexpr uint64_t RATE_SLACK_US = 50000;

// Sets the cap (0 lifts it) and forgets what was booked.
void set_rate(RateLimit& limit, uint64_t bytes_per_second);
// Books bytes read at now_us; answers how many microseconds the reader must wait
// before it reads on (0 without a cap or while the transfers are within it).
uint64_t book_bytes(RateLimit& limit, uint64_t bytes, uint64_t now_us);

}  // namespace core
