#pragma once
// Finding the blocks of a new file anywhere in the old copy it replaces.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/stop_token.h"
#include "engine/block_list.h"

namespace engine {

struct BlockMatch {
  // Where each block of the list starts in the old file, NOT_FOUND (patch_plan.h) when
  // it is nowhere there.
  std::vector<int64_t> found;
  uint64_t found_blocks = 0;
  // Windows whose rolling checksum was one of the list's, and of those the ones whose
  // strong hash then was none of them: the search's cost beyond one read, bounded.
  uint64_t strong_hashes = 0;
  uint64_t false_matches = 0;
  // The old file was read to its end (false: it could not be opened or read, or a
  // cancel came; found then holds what was found so far).
  bool complete = false;
};

// Slides a window of the list's block size over old_path byte by byte; where its rolling
// checksum is one of the list's, the window's SHA-256 decides. A match moves the window
// a whole block on, so unchanged data costs one hash per block, and data that moved by
// any number of bytes is found all the same. The file's short last block is looked for
// at the old file's end and where the block before it was found. read, when given,
// grows by every byte read. A large file is searched in parts at once, each on its own
// thread (parts: how many, 0 to choose by the file's size and the cores). Memory: a
// few MiB of buffer a part, whatever the file's size. A stop request ends the search
// (the match is then not complete).
BlockMatch match_blocks(const BlockList& list, const std::string& old_path, core::StopToken stop,
                        std::atomic<uint64_t>* read = nullptr, unsigned parts = 0);

// The list's strong hash of length bytes at data.
std::array<uint8_t, STRONG_BYTES> strong_hash(const uint8_t* data, size_t length);

}  // namespace engine
