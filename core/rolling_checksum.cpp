/*
 * Computes both sums of a window from scratch, giving the state from which rolling_slide can go on
 * byte by byte.
 */
#include "core/rolling_checksum.h"

namespace core {

RollingChecksum rolling_start(const uint8_t* data, size_t count) {
  RollingChecksum sum;
  sum.length = count;
  uint64_t a = 0;
  uint64_t b = 0;
  for (size_t i = 0; i < count; ++i) {
    a += data[i];
    // Bytes 1, 2, 3 give a = 6 and b = 3*1 + 2*2 + 1*3 = 10.
    b += static_cast<uint64_t>(count - i) * data[i];
  }
  sum.a = static_cast<uint32_t>(a & 0xFFFF);
  sum.b = static_cast<uint32_t>(b & 0xFFFF);
  return sum;
}

uint32_t rolling_checksum(const uint8_t* data, size_t count) { return rolling_value(rolling_start(data, count)); }

}  // namespace core
