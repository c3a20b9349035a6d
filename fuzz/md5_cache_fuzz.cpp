// The MD5 cache file: whatever is on disk, only well-formed entries are loaded.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/md5_cache.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, engine::Md5CacheEntry> entries;
  engine::parse_md5_cache(text, entries);
  require(entries.size() <= size / 35 + 1, "each entry needs three TABs and a digest");
  for (const auto& [key, entry] : entries) {
    require(key.find('\t') == std::string::npos && key.find('\n') == std::string::npos,
            "a key holds no TAB or LF");
    require(entry.md5.size() == 32, "a digest is 32 bytes");
    require(entry.md5.find('\n') == std::string::npos, "a digest holds no LF");
    require(entry.md5.back() != '\r', "trailing CRs are removed");
  }
  // Loading on top of earlier entries replaces and adds, never removes.
  std::map<std::string, engine::Md5CacheEntry> again = entries;
  engine::parse_md5_cache(text, again);
  require(again.size() == entries.size(), "loading twice gives the same entries");
  return 0;
}
