// The version marker search over a downloaded updater, and parse_version behind it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/version_marker.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string key = VERSION_MARKER_KEY;
  // This literal has to name the same version as VERSION_MARKER, or the checks below fail even for
  // empty input.
  const uint64_t own = parse_version("2.2.2");

  uint64_t found = find_version_marker(bytes);
  size_t at = bytes.find(key);
  if (at == std::string::npos) require(found == 0, "no key, no version");
  require(find_version_marker(std::string(VERSION_MARKER) + bytes) == own, "the first marker counts");
  // Checked only when the input holds no key, because an earlier key would come first and decide
  // the result in place of the appended marker.
  if (at == std::string::npos)
    require(find_version_marker(bytes + VERSION_MARKER) == own, "a marker after other bytes is found");
  require(parse_version(bytes + ";") == parse_version(bytes), "a semicolon ends a version");
  return 0;
}
