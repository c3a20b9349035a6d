#pragma once
// A 32-bit checksum of a window of bytes that slides one byte at a time in constant work.
#include <cstddef>
#include <cstdint>

namespace core {

// Two 16-bit sums of a window of length bytes: a, the sum of its bytes, and b, the sum
// of each byte weighted by its distance from the window's end. Sliding by one byte
// drops the oldest byte's share from both and adds the new one, so every offset of a
// file can be tried without hashing each window afresh.
struct RollingChecksum {
  uint32_t a = 0;
  uint32_t b = 0;
  size_t length = 0;
};

// The checksum of count bytes at data.
RollingChecksum rolling_start(const uint8_t* data, size_t count);
// Slides the window one byte on: out leaves at its start, in enters at its end.
inline void rolling_slide(RollingChecksum& sum, uint8_t out, uint8_t in) {
  sum.a = (sum.a - out + in) & 0xFFFF;
  sum.b = (sum.b - static_cast<uint32_t>(sum.length) * out + sum.a) & 0xFFFF;
}
// The value the block list records for a window.
inline uint32_t rolling_value(const RollingChecksum& sum) { return (sum.b << 16) | sum.a; }
// rolling_value of rolling_start, for a block taken whole.
uint32_t rolling_checksum(const uint8_t* data, size_t count);

}  // namespace core
