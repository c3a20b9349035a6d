// The checksum manifest: a text either gives well-formed digests for every line or is
// refused whole, and what it gives survives being written out the way md5sum would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/checksum_manifest.h"
#include "fuzz/fuzz_check.h"

namespace {

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// One line as md5sum writes it, with its escapes for names that need them.
std::string md5sum_line(const std::string& name, const std::string& digest) {
  bool escape = name.find_first_of("\\\n\r") != std::string::npos;
  std::string line = escape ? "\\" : "";
  line += digest + "  ";
  for (char c : name) {
    if (!escape) line += c;
    else if (c == '\\') line += "\\\\";
    else if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else line += c;
  }
  return line + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  engine::ManifestParse parsed = engine::parse_manifest(text);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  if (!parsed.ok) {
    require(parsed.digests.empty(), "a refused text gives no digests");
    require(parsed.bad_line >= 1 && parsed.bad_line <= lines, "the bad line is one of the text's lines");
    // After a leading byte-order mark, which belongs to the text rather than its first line.
    const std::string mark = "\xEF\xBB\xBF";
    std::string commented = text.substr(0, 3) == mark ? mark + "# release\n" + std::string(text.substr(3))
                                                      : "# release\n" + std::string(text);
    engine::ManifestParse later = engine::parse_manifest(commented);
    require(!later.ok && later.bad_line == parsed.bad_line + 1, "a comment line before moves the bad line");
    return 0;
  }
  require(parsed.bad_line == 0, "an accepted text names no bad line");
  std::string written;
  for (const auto& [key, digest] : parsed.digests) {
    require(!key.empty(), "no empty name");
    require(key.find('\\') == std::string::npos, "names use '/' only");
    require(digest.size() == 32, "a digest is 32 characters");
    for (char c : digest) require(lower_hex(c), "a digest is lower-case hex");
    written += md5sum_line(key, digest);
  }
  engine::ManifestParse again = engine::parse_manifest(written);
  require(again.ok && again.digests == parsed.digests, "written out and read back, the digests are the same");
  return 0;
}
