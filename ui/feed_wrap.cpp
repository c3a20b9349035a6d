#include "ui/feed_wrap.h"

#include <algorithm>

namespace ui {

namespace {

bool continues_code_point(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t next_code_point(const std::string& text, size_t at) {
  ++at;
  while (at < text.size() && continues_code_point(text[at])) ++at;
  return at;
}

// The longest start of rest (whole code points, at least one) that fits after prefix.
size_t longest_fitting_start(const std::string& prefix, const std::string& rest, int32_t width,
                             const TextMeasure& measure) {
  size_t fits = next_code_point(rest, 0);
  while (fits < rest.size()) {
    const size_t next = next_code_point(rest, fits);
    if (measure(prefix + rest.substr(0, next)) > width) break;
    fits = next;
  }
  return fits;
}

// The cut after the last whole word of rest that fits after prefix; 0 when not even
// the first word fits.
size_t last_fitting_blank(const std::string& prefix, const std::string& rest, int32_t width,
                          const TextMeasure& measure) {
  size_t best = 0;
  for (size_t at = rest.find(' ', 1); at != std::string::npos; at = rest.find(' ', at + 1)) {
    if (rest[at - 1] == ' ') continue;
    if (measure(prefix + rest.substr(0, at)) > width) break;
    best = at;
  }
  return best;
}

void wrap_paragraph(const std::string& text, int32_t width, const TextMeasure& measure,
                    std::vector<std::string>& rows) {
  if (measure(text) <= width) {
    rows.push_back(text);
    return;
  }
  std::string hang(text.find_first_not_of(' ') == std::string::npos ? 0 : text.find_first_not_of(' '), ' ');
  hang += "  ";
  // A row too narrow for the indent itself wraps without one.
  if (measure(hang + "M") > width) hang.clear();
  std::string prefix;
  std::string rest = text;
  for (;;) {
    if (rest.empty()) return;
    if (measure(prefix + rest) <= width) {
      rows.push_back(prefix + rest);
      return;
    }
    size_t cut = last_fitting_blank(prefix, rest, width, measure);
    if (cut == 0) cut = longest_fitting_start(prefix, rest, width, measure);
    rows.push_back(prefix + rest.substr(0, cut));
    const size_t next = rest.find_first_not_of(' ', cut);
    rest = next == std::string::npos ? std::string() : rest.substr(next);
    prefix = hang;
  }
}

}  // namespace

std::vector<std::string> wrap_feed_line(const std::string& text, int32_t width, const TextMeasure& measure) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    const size_t end = lf == std::string::npos ? text.size() : lf;
    std::string paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    const size_t before = rows.size();
    wrap_paragraph(paragraph, width, measure, rows);
    if (rows.size() == before) rows.emplace_back();
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return rows;
}

void update_feed_rows(FeedRows& rows, const std::vector<core::FeedLine>& feed, int32_t width, double scale,
                      const TextMeasure& measure) {
  if (rows.width != width || rows.scale != scale || feed.size() < rows.first_row.size()) {
    rows = FeedRows{};
    rows.width = width;
    rows.scale = scale;
  }
  rows.first_row.reserve(feed.size());
  for (size_t i = rows.first_row.size(); i < feed.size(); ++i) {
    rows.first_row.push_back(rows.rows);
    rows.rows += static_cast<uint32_t>(wrap_feed_line(feed[i].text, width, measure).size());
  }
}

size_t line_of_row(const FeedRows& rows, uint32_t row) {
  auto after = std::upper_bound(rows.first_row.begin(), rows.first_row.end(), row);
  return static_cast<size_t>(after - rows.first_row.begin()) - 1;
}

}  // namespace ui
