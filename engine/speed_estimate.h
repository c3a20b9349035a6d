#pragma once
// A smoothed transfer speed for the detail line.
#include <cstdint>

namespace engine {

// A smoothed transfer speed, for the detail line's speed and time left. A new sample is
// taken once interval_ms has passed since the last one; the new speed is `weight` of it
// and `keep` of the speed so far; the first sample counts as it is. Bytes that went back (a failed
// attempt gives its bytes back) count as none.
struct SpeedEstimate {
  uint32_t interval_ms = 0;
  double weight = 0;
  double keep = 0;
  uint64_t sample_time = 0;
  uint64_t sample_bytes = 0;
  double speed = 0;
};

// One file's own line: quick to follow a single connection.
inline constexpr SpeedEstimate FILE_SPEED{50, 0.4, 0.6};
// The download phase's line over all files: calmer, as three connections come and go.
inline constexpr SpeedEstimate PHASE_SPEED{250, 0.3, 0.7};

// Forgets the speed and starts sampling from bytes at now.
void restart_speed(SpeedEstimate& estimate, uint64_t now, uint64_t bytes);
// Takes a sample when the interval has passed.
void sample_speed(SpeedEstimate& estimate, uint64_t now, uint64_t bytes);

}  // namespace engine
