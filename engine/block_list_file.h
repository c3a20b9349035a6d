#pragma once
// The block list of a file on disk, made in one read of it.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/stop_token.h"
#include "engine/block_list.h"

namespace engine {

// The list of path's content in blocks of block_size: its size, MD5, SHA-256 and each
// block's checksums. False when it cannot be opened or read whole (or a cancel came).
bool describe_blocks(const std::string& path, uint64_t block_size, BlockList& out, core::StopToken stop);

}  // namespace engine
