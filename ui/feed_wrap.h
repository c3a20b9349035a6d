#pragma once
// The feed's lines cut into the rows they take at the feed's width, so that a long line
// wraps onto the next row instead of losing its end.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/shared_state.h"

namespace ui {

// The width in pixels of a text drawn on one row.
using TextMeasure = std::function<int32_t(const std::string& text)>;

// The rows of one feed line at width pixels: broken after a blank where a row is full, and
// inside a word only when the word alone is wider than a row; a line feed in the text
// always breaks. Rows after the first are indented two blanks more than the line itself,
// so that a wrapped line reads as one. Always at least one row (an empty line is one
// empty row).
std::vector<std::string> wrap_feed_line(const std::string& text, int32_t width, const TextMeasure& measure);

// Where each feed line's rows begin, kept from paint to paint: the feed only grows, so
// each line is wrapped once, and again only when the width or the font's scale changes.
struct FeedRows {
  int32_t width = -1;
  double scale = 0;
  std::vector<uint32_t> first_row;  // of each line
  uint32_t rows = 0;                // of all lines
};

// Brings rows up to feed (a feed shorter than the lines counted starts again).
void update_feed_rows(FeedRows& rows, const std::vector<core::FeedLine>& feed, int32_t width, double scale,
                      const TextMeasure& measure);

// The line that holds row (row < rows.rows).
size_t line_of_row(const FeedRows& rows, uint32_t row);

}  // namespace ui
