/*
 * Turns a BlockList into its file text and back, and does the block arithmetic both directions
 * share. Parsing goes from cheap to costly: the header's shape, its values, whether it describes
 * the expected file, the block size's bounds, then the exact length of the records. Only after all
 * of these are the records allocated and read, so the copying loop needs no checks of its own.
 */
#include "engine/block_list.h"

#include <algorithm>

#include "core/strings.h"

namespace engine {

namespace {

constexpr std::string_view MAGIC = "FNH-BLOCKS 1";
static_assert(MAGIC[0] == BLOCK_LIST_FIRST_BYTE, "the updater fetches a list from its second byte on");
// Generous room for the header's five lines and the blank one.
constexpr uint64_t HEADER_LIMIT = 256;

// Capitals are refused because the digests are later compared as text, where "AB" and "ab" would
// differ.
bool lower_hex(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Plain decimal digits, no sign, no leading zero but for 0 itself, no overflow.
bool decimal(std::string_view text, uint64_t& out) {
  // Nineteen digits reach at most 9999999999999999999, which fits 64 bits, so the loop cannot
  // overflow; the 20-digit numbers that would still fit are refused too.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The next line of text from at (without its '\n'); false when no '\n' ends it.
bool next_line(std::string_view text, size_t& at, std::string_view& line) {
  size_t end = text.find('\n', at);
  // The limit holds for one line, not for the header as a whole.
  if (end == std::string_view::npos || end - at > HEADER_LIMIT) return false;
  line = text.substr(at, end - at);
  at = end + 1;
  return true;
}

// "<key> <value>" with the key expected.
bool field(std::string_view text, size_t& at, std::string_view key, std::string_view& value) {
  std::string_view line;
  if (!next_line(text, at, line)) return false;
  // The length test comes first so that line[key.size()] exists. An empty value passes here and is
  // refused by decimal or lower_hex.
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') return false;
  value = line.substr(key.size() + 1);
  return true;
}


}  // namespace

uint64_t block_count(uint64_t size, uint64_t block_size) {
  if (block_size == 0) return 0;
  // 100000 bytes in blocks of 65536 make 1 + 1 = 2. Adding block_size - 1 before dividing could
  // overflow for a huge size; this cannot.
  return size / block_size + (size % block_size != 0 ? 1 : 0);
}

uint64_t block_length(const BlockList& list, uint64_t index) {
  uint64_t start = index * list.block_size;
  // For 100000 bytes in blocks of 65536, block 1 has 34464 bytes, and block 2, starting at 131072,
  // has none. The test also keeps the subtraction below from wrapping.
  if (start >= list.size) return 0;
  return std::min(list.block_size, list.size - start);
}

std::string write_block_list(const BlockList& list) {
  std::string out = core::string_printf("%s\nsize %llu\nmd5 %s\nsha256 %s\nblock %llu\n\n", std::string(MAGIC).c_str(),
                                  static_cast<unsigned long long>(list.size), list.md5.c_str(), list.sha256.c_str(),
                                  static_cast<unsigned long long>(list.block_size));
  out.reserve(out.size() + list.blocks.size() * BLOCK_RECORD_BYTES);
  for (const BlockEntry& entry : list.blocks) {
    // Shifting writes the high byte first whatever the machine's byte order: 0x01020304 becomes 01
    // 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((entry.weak >> shift) & 0xFF);
    out.append(reinterpret_cast<const char*>(entry.strong.data()), entry.strong.size());
  }
  return out;
}

// The smallest block size gives the most records: a 16777216-byte file has at most 1024, so the
// limit is 256 + 1024 * 20 = 20736 bytes.
uint64_t block_list_limit(uint64_t size) { return HEADER_LIMIT + block_count(size, BLOCK_SIZE_MIN) * BLOCK_RECORD_BYTES; }

core::Result<BlockList, std::string> parse_block_list(std::string_view text, uint64_t expected_size,
                                                      const std::string& expected_md5,
                                                      const std::string& expected_sha256) {
  using namespace std::string_literals;
  BlockList out;
  size_t at = 0;
  std::string_view line;
  if (!next_line(text, at, line) || line != MAGIC) return "not a block list"s;
  std::string_view size_text, md5_text, sha_text, block_text;
  if (!field(text, at, "size", size_text) || !field(text, at, "md5", md5_text) ||
      !field(text, at, "sha256", sha_text) || !field(text, at, "block", block_text) || !next_line(text, at, line) ||
      !line.empty())
    return "damaged header"s;
  if (!decimal(size_text, out.size) || !decimal(block_text, out.block_size) || !lower_hex(md5_text, 32) ||
      !lower_hex(sha_text, 64))
    return "damaged header"s;
  if (out.size != expected_size || md5_text != expected_md5 ||
      (!expected_sha256.empty() && sha_text != expected_sha256))
    return "describes another file"s;
  // Must precede block_count, which answers 0 for a block size of 0 and would let a list without
  // records through.
  if (out.block_size < BLOCK_SIZE_MIN || out.block_size > BLOCK_SIZE_MAX)
    return "block size out of bounds"s;
  uint64_t count = block_count(out.size, out.block_size);
  // An exact match, so a cut-off list and trailing bytes both fail. It also ties count to the
  // bytes really present before resize allocates for it; an empty file needs no records at all.
  if (text.size() - at != count * BLOCK_RECORD_BYTES) return "wrong length"s;
  out.md5 = std::string(md5_text);
  out.sha256 = std::string(sha_text);
  out.blocks.resize(count);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + at;
  for (BlockEntry& entry : out.blocks) {
    entry.weak = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    std::copy(bytes + 4, bytes + BLOCK_RECORD_BYTES, entry.strong.begin());
    bytes += BLOCK_RECORD_BYTES;
  }
  return out;
}

}  // namespace engine
