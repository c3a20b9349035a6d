/*
 * Turns byte counts and millisecond times into a smoothed bytes-per-second speed in the caller's
 * SpeedEstimate.
 */
#include "engine/speed_estimate.h"

namespace engine {

void restart_speed(SpeedEstimate& estimate, uint64_t now, uint64_t bytes) {
  estimate.sample_time = now;
  estimate.sample_bytes = bytes;
  estimate.speed = 0;
}

void sample_speed(SpeedEstimate& estimate, uint64_t now, uint64_t bytes) {
  // An early call changes nothing, so its bytes count in the next sample.
  if (now - estimate.sample_time < estimate.interval_ms) return;
  uint64_t gained = bytes > estimate.sample_bytes ? bytes - estimate.sample_bytes : 0;
  double sample = static_cast<double>(gained) * 1000.0 / static_cast<double>(now - estimate.sample_time);
  // With FILE_SPEED, speed 1000 and sample 2000 give 0.4 * 2000 + 0.6 * 1000 = 1400.
  estimate.speed = estimate.speed <= 0 ? sample : estimate.weight * sample + estimate.keep * estimate.speed;
  estimate.sample_time = now;
  estimate.sample_bytes = bytes;
}

}  // namespace engine
