#include <gtest/gtest.h>

#include "core/strings.h"

using namespace core;

namespace {

// The room a parser reserves: lines shorter than the shortest entry take none, and the
// last line counts with or without its line feed.
TEST(CountLongLines, CountsOnlyLinesAsLongAsTheShortest) {
  struct Case {
    const char* text;
    size_t count;
    size_t extra_bytes;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc\n", 1, 1},
      {"abcdef", 1, 4},
      {"ab\nabc\n\nabcd", 2, 3},
      {"\n\n\n", 0, 0},
  };
  for (const Case& c : cases) {
    const LongLines room = count_long_lines(c.text, 3);
    EXPECT_EQ(room.count, c.count) << c.text;
    EXPECT_EQ(room.extra_bytes, c.extra_bytes) << c.text;
  }
}

}  // namespace
