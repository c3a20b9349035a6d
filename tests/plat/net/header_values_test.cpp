/*
 * Checks how the numbers in Content-Length and Content-Range are read; each value goes through
 * both functions.
 */
#include <gtest/gtest.h>

#include "plat/http_common.h"

namespace {

// Reading stops at the first character that is no digit: "12 34" gives 12, and "bytes 0-4/10/20"
// gives 10 from after the first slash. Without digits the result is 0.
TEST(HeaderValues, LengthsAndRangeTotals) {
  struct Case {
    const char* value;
    uint64_t number;
    uint64_t range_total;
  };
  const Case cases[] = {
      {"3145728", 3145728, 0},
      {"", 0, 0},
      {"abc", 0, 0},
      {"12 34", 12, 0},
      {"18446744073709551615", UINT64_MAX, 0},
      // Past 64 bits the value must not wrap round to a small, believable size.
      {"18446744073709551616", UINT64_MAX, 0},
      {"99999999999999999999999999999", UINT64_MAX, 0},
      {"bytes 0-4/10", 0, 10},
      {"bytes 0-4/*", 0, 0},
      {"bytes 0-4/", 0, 0},
      {"bytes 0-4", 0, 0},
      {"bytes 0-4/10/20", 0, 10},
      {"bytes 0-4/184467440737095516160", 0, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::header_number(c.value), c.number) << c.value;
    EXPECT_EQ(plat::content_range_total(c.value), c.range_total) << c.value;
  }
}

}  // namespace
