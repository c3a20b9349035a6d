// The version marker search over a downloaded updater, and parse_version behind it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/version_marker.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string key = engine::VERSION_MARKER_KEY;
  // Must parse to the same value as the version inside VERSION_MARKER, or the checks against own
  // fail.
  const uint64_t own = engine::parse_version("2.2.2");

  uint64_t found = engine::find_version_marker(bytes);
  size_t at = bytes.find(key);
  // With a key present nothing is required of found, since what follows the key may be no version.
  if (at == std::string::npos) require(found == 0, "no key, no version");
  require(engine::find_version_marker(std::string(engine::VERSION_MARKER) + bytes) == own, "the first marker counts");
  // Limited to bytes without a key, because an earlier one could be read first.
  if (at == std::string::npos)
    require(engine::find_version_marker(bytes + engine::VERSION_MARKER) == own, "a marker after other bytes is found");
  require(engine::parse_version(bytes + ";") == engine::parse_version(bytes), "a semicolon ends a version");
  return 0;
}
