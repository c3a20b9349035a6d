#pragma once
// The block list of a large data file: what fnh-publish writes beside the file and the
// updater reads to rebuild the file from an older copy, and the one place that knows its format.
//
// The text is a header of lines, then one record per block of the file:
//   FNH-BLOCKS 1
//   size <bytes>
//   md5 <32 hex>
//   sha256 <64 hex>
//   block <bytes>
//   <blank line>
//   records: the block's rolling checksum (4 bytes, big-endian), then the first 16
//   bytes of its SHA-256; the last block may be shorter than the others.
// Nothing in it needs to be trusted: every block taken from it is checked again, and
// the file it helps to build is verified whole as any download is.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace engine {

inline constexpr uint64_t PATCH_BLOCK_SIZE = 65536;
// Files from this size on get a block list.
inline constexpr uint64_t PATCH_MIN_FILE_SIZE = 16777216;
// Block sizes a block list may use: a smaller one would make the list and the work of
// matching too large for the file, a larger one the buffer of a received block.
inline constexpr uint64_t BLOCK_SIZE_MIN = 16384;
inline constexpr uint64_t BLOCK_SIZE_MAX = 4194304;
inline constexpr size_t STRONG_BYTES = 16;
inline constexpr size_t BLOCK_RECORD_BYTES = 4 + STRONG_BYTES;
// Every block list begins with this byte (that of its magic line).
inline constexpr char BLOCK_LIST_FIRST_BYTE = 'F';
// Folder of the server that holds the block lists, each named by its file's MD5.
inline constexpr const char* BLOCKS_FOLDER = "/blocks/";

struct BlockEntry {
  uint32_t weak = 0;
  std::array<uint8_t, STRONG_BYTES> strong{};
};

struct BlockList {
  uint64_t size = 0;
  std::string md5;
  std::string sha256;
  uint64_t block_size = 0;
  std::vector<BlockEntry> blocks;
};

// Blocks of a file of size bytes cut into block_size pieces.
uint64_t block_count(uint64_t size, uint64_t block_size);
// Length of block index of list (the last may be short).
uint64_t block_length(const BlockList& list, uint64_t index);

// The list as its file holds it.
std::string write_block_list(const BlockList& list);

// The most bytes a usable block list of a file of size bytes can have: the updater
// refuses to read more.
uint64_t block_list_limit(uint64_t size);

// The list in text, for the file the run expects (its size and MD5, and its SHA-256
// when a signed release names one). Fails, saying why in words, when the list cannot
// serve that file.
core::Result<BlockList, std::string> parse_block_list(std::string_view text, uint64_t expected_size,
                                                      const std::string& expected_md5,
                                                      const std::string& expected_sha256);

}  // namespace engine
