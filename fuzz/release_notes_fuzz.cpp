// The release notes' lines from a downloaded notes file, and the refusal fnh-publish
// gives a text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/release_notes.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = engine::release_notes_lines(text);
  // Sums the lines' own bytes only; breaks between lines are not counted.
  size_t bytes = 0;
  for (const std::string& line : lines) {
    bytes += line.size();
    for (char c : line) {
      // Where char is signed, UTF-8 bytes from 0x80 up would compare as negative and fail the 0x20
      // test.
      unsigned char u = static_cast<unsigned char>(c);
      require(u >= 0x20 && u != 0x7F, "no control character reaches the feed");
    }
    require(line.empty() || line.back() != ' ', "no line ends in a blank");
  }
  require(bytes <= engine::RELEASE_NOTES_LIMIT, "no more than the limit is shown");
  require(lines.empty() || (!lines.front().empty() && !lines.back().empty()), "no blank line at either end");
  // Holds in one direction only: a refused text may still yield lines.
  if (engine::release_notes_refusal(text).empty()) require(!lines.empty(), "published notes show a line");
  return 0;
}
