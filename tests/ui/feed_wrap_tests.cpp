// The rows of a feed line: where a line that does not fit the feed's width breaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/feed_wrap.h"

namespace {

// Ten pixels a letter (a code point), so that widths read as letter counts.
int32_t ten_a_letter(const std::string& text) {
  int32_t letters = 0;
  for (unsigned char c : text) letters += (c & 0xC0) != 0x80;
  return letters * 10;
}

TEST(FeedWrap, RowsOfALine) {
  struct Case {
    const char* what;
    std::string text;
    int32_t letters;  // of a row
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"fits", "All done!", 9, {"All done!"}},
      {"empty", "", 9, {""}},
      {"breaks after the last word that fits", "Last error - localhost:8999: could not connect", 20,
       {"Last error -", "  localhost:8999:", "  could not connect"}},
      {"a file's line keeps its indent and hangs two more", "  maps/a.pck: checksum mismatch", 16,
       {"  maps/a.pck:", "    checksum", "    mismatch"}},
      {"a word wider than a row is cut inside", "abcdefghijkl", 5, {"abcde", "  fgh", "  ijk", "  l"}},
      {"a cut never splits a letter", "ééééé", 3, {"ééé", "  é", "  é"}},
      {"blanks between words go at the break", "one    two", 5, {"one", "  two"}},
      {"a line feed always breaks", "first\nsecond", 20, {"first", "second"}},
      {"a row too narrow for the hang has none", "abcdef", 2, {"ab", "cd", "ef"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ui::wrap_feed_line(c.text, c.letters * 10, ten_a_letter), c.rows);
  }
}

// Each line is wrapped once; a new width counts every row again.
TEST(FeedWrap, RowsOfTheFeedFollowItsLinesAndWidth) {
  std::vector<core::FeedLine> feed = {{"short", core::FeedColor::Muted}, {"a line that wraps", core::FeedColor::Bad}};
  ui::FeedRows rows;
  ui::update_feed_rows(rows, feed, 100, 1.0, ten_a_letter);
  // "a line", "  that", "  wraps"
  EXPECT_EQ(rows.rows, 4u);
  EXPECT_EQ(rows.first_row, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(ui::line_of_row(rows, 0), 0u);
  EXPECT_EQ(ui::line_of_row(rows, 3), 1u);
  feed.push_back({"end", core::FeedColor::Good});
  ui::update_feed_rows(rows, feed, 100, 1.0, ten_a_letter);
  EXPECT_EQ(rows.rows, 5u);
  EXPECT_EQ(ui::line_of_row(rows, 4), 2u);
  ui::update_feed_rows(rows, feed, 1000, 1.0, ten_a_letter);
  EXPECT_EQ(rows.rows, 3u);
}

}  // namespace
