/*
 * Builds a file's block list in one pass: each piece read feeds both whole-file digests and its
 * own entry, so all of them describe the same bytes.
 */
#include "engine/block_list_file.h"

#include <cstdio>
#include <vector>

#include "core/rolling_checksum.h"
#include "core/shared_state.h"
#include "engine/block_match.h"
#include "plat/files.h"
#include "plat/md5.h"
#include "plat/sha256.h"

namespace engine {

bool describe_blocks(const std::string& path, uint64_t block_size, BlockList& out, core::StopToken stop) {
  out = BlockList();
  out.block_size = block_size;
  std::FILE* file = plat::open_file(path, "rb").value_or(nullptr);
  if (!file || block_size == 0) {
    if (file) std::fclose(file);
    return false;
  }
  plat::Md5 md5;
  plat::Sha256 sha;
  std::vector<uint8_t> buffer(static_cast<size_t>(block_size));
  size_t got = 0;
  bool cancelled = false;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    md5.update(buffer.data(), got);
    sha.update(buffer.data(), got);
    out.blocks.push_back(BlockEntry{core::rolling_checksum(buffer.data(), got), strong_hash(buffer.data(), got)});
    out.size += got;
    // A short read means the end of the file or an error, which ferror tells apart below. Leaving
    // before the stop check lets a file finished by a short block count as whole.
    if (got < buffer.size()) break;
    if (stop.stop_requested()) {
      cancelled = true;
      break;
    }
  }
  bool whole = !std::ferror(file) && !cancelled;
  std::fclose(file);
  out.md5 = md5.finish_hex();
  out.sha256 = sha.finish_hex();
  // On false after reading began, out holds the blocks and digests of just the part read, so the
  // caller must not use it.
  return whole;
}

}  // namespace engine
