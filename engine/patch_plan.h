#pragma once
// Which pieces of a new file come from the old copy and which from the server, in file order.
#include <cstdint>
#include <vector>

namespace engine {

// Fetched ranges closer than this are fetched as one: a request costs more than the
// old bytes between them would save.
inline constexpr uint64_t PATCH_MERGE_GAP = 262144;
// One request asks for at most this much, so a broken connection costs at most one piece.
inline constexpr uint64_t PATCH_FETCH_PIECE = 33554432;
// The block was not found in the old file.
inline constexpr int64_t NOT_FOUND = -1;

struct PatchSegment {
  uint64_t offset = 0;  // in the new file
  uint64_t length = 0;
  bool fetch = false;       // from the server; else copied from the old file
  uint64_t old_offset = 0;  // where a copied segment starts in the old file
};

struct PatchPlan {
  std::vector<PatchSegment> segments;  // cover the new file in order, without gaps
  uint64_t fetch_bytes = 0;
  uint64_t fetch_requests = 0;
  // Fetching would cost more than half the file: download it whole instead.
  bool whole = false;
};

// The plan for a file of size bytes in blocks of block_size, found[i] being where
// block i starts in the old file (NOT_FOUND when it is nowhere there).
PatchPlan plan_patch(uint64_t size, uint64_t block_size, const std::vector<int64_t>& found);

// The segments that remain once the first start bytes of the new file are written: the
// one that holds start begins there.
std::vector<PatchSegment> segments_from(const std::vector<PatchSegment>& segments, uint64_t start);

}  // namespace engine
