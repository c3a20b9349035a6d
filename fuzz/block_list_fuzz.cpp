// The block list: a text the updater accepts describes exactly the file it was asked
// about, in bounded blocks, stays within the size the updater fetches, and is the very
// text the writer makes of what was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/block_list.h"
#include "fuzz/fuzz_check.h"

namespace {

// The value of a "<key> " line, so that the fuzzer can get past the check that the
// list names the expected file.
std::string line_value(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return std::string();
  size_t end = text.find('\n', at);
  return std::string(text.substr(at + key.size(), end == std::string_view::npos ? std::string_view::npos : end - at - key.size()));
}

uint64_t number(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > UINT64_MAX / 10 - 9) break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  uint64_t expected_size = number(line_value(text, "\nsize "));
  std::string md5 = line_value(text, "\nmd5 ");
  std::string sha = line_value(text, "\nsha256 ");
  core::Result<engine::BlockList, std::string> parsed = engine::parse_block_list(text, expected_size, md5, sha);
  if (!parsed) {
    require(!parsed.error().empty(), "a refused list says why");
    return 0;
  }
  const engine::BlockList& list = *parsed;
  require(list.size == expected_size && list.md5 == md5 && list.sha256 == sha, "it describes the file asked about");
  require(list.block_size >= engine::BLOCK_SIZE_MIN && list.block_size <= engine::BLOCK_SIZE_MAX,
          "its blocks are within bounds");
  require(list.blocks.size() == engine::block_count(list.size, list.block_size), "one record per block");
  require(text.size() <= engine::block_list_limit(list.size), "within the size the updater fetches");
  require(engine::write_block_list(list) == text, "written back, the same text");
  require(!engine::parse_block_list(text, expected_size + 1, md5, sha), "another size is refused");
  return 0;
}
