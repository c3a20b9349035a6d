/*
 * Formats text through a fixed buffer, and scans or trims views without copying them.
 */
#include "core/strings.h"

#include <cstdarg>
#include <cstdio>

namespace core {

std::string string_printf(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A formatting error yields an empty string, the same as an empty result.
  if (n < 0) return std::string();
  return std::string(buffer);
}

LongLines count_long_lines(std::string_view text, size_t shortest) {
  LongLines lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    if (end - pos >= shortest) {
      ++lines.count;
      // With shortest 3, "ab\nabcd" counts one line and 4 - 3 + 1 = 2 extra bytes.
      lines.extra_bytes += end - pos - shortest + 1;
    }
    // After a last line without '\n' this passes text.size() and ends the loop.
    pos = end + 1;
  }
  return lines;
}

std::string_view without_utf8_bom(std::string_view text) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  return text;
}

}  // namespace core
