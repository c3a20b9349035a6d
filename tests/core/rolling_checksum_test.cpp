#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/rolling_checksum.h"

namespace {

// Sliding must give at every offset what a fresh start over the same window gives,
// also across the sums' wrap-around (bytes of 255 overflow 16 bits within a few hundred).
TEST(RollingChecksum, SlidingEqualsStartingAfresh) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(70000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  std::fill(bytes.begin() + 20000, bytes.begin() + 30000, 255);
  for (size_t window : {1u, 2u, 7u, 256u, 4096u, 65536u}) {
    core::RollingChecksum sum = core::rolling_start(bytes.data(), window);
    for (size_t at = 1; at + window <= bytes.size(); at += 1) {
      core::rolling_slide(sum, bytes[at - 1], bytes[at + window - 1]);
      if (core::rolling_value(sum) != core::rolling_checksum(bytes.data() + at, window)) {
        ADD_FAILURE() << "window " << window << " at " << at;
        break;
      }
    }
  }
}

TEST(RollingChecksum, KnownValuesAndOrder) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint8_t cba[] = {'c', 'b', 'a'};
  // a = 97+98+99 = 294, b = 3*97 + 2*98 + 99 = 586.
  EXPECT_EQ(core::rolling_checksum(abc, 3), (586u << 16) | 294u);
  EXPECT_NE(core::rolling_checksum(abc, 3), core::rolling_checksum(cba, 3));
  EXPECT_EQ(core::rolling_checksum(abc, 0), 0u);
}

}  // namespace
