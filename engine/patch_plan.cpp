#include "engine/patch_plan.h"

#include <algorithm>

namespace engine {

namespace {

// Blocks to fetch, with the short runs of found blocks between two fetched ones fetched too.
std::vector<bool> blocks_to_fetch(uint64_t block_size, const std::vector<int64_t>& found) {
  std::vector<bool> fetch(found.size());
  for (size_t i = 0; i < found.size(); ++i) fetch[i] = found[i] == NOT_FOUND;
  size_t last_fetched = SIZE_MAX;
  for (size_t i = 0; i < fetch.size(); ++i) {
    if (!fetch[i]) continue;
    if (last_fetched != SIZE_MAX && i - last_fetched > 1 && (i - last_fetched - 1) * block_size < PATCH_MERGE_GAP) {
      for (size_t j = last_fetched + 1; j < i; ++j) fetch[j] = true;
    }
    last_fetched = i;
  }
  return fetch;
}

// A fetched block joins the piece before it while the piece stays within its size; a
// copied one joins when it lies right after the copy before it in the old file.
bool extends(const PatchSegment& segment, bool fetch, uint64_t length, uint64_t old_offset) {
  if (segment.fetch != fetch) return false;
  if (fetch) return segment.length + length <= PATCH_FETCH_PIECE;
  return segment.old_offset + segment.length == old_offset;
}

}  // namespace

PatchPlan plan_patch(uint64_t size, uint64_t block_size, const std::vector<int64_t>& found) {
  PatchPlan plan;
  std::vector<bool> fetch = blocks_to_fetch(block_size, found);
  for (size_t i = 0; i < fetch.size(); ++i) {
    uint64_t offset = i * block_size;
    if (offset >= size) break;
    uint64_t length = std::min(block_size, size - offset);
    uint64_t old_offset = fetch[i] ? 0 : static_cast<uint64_t>(found[i]);
    if (!plan.segments.empty() && extends(plan.segments.back(), fetch[i], length, old_offset)) {
      plan.segments.back().length += length;
    } else {
      plan.segments.push_back(PatchSegment{offset, length, fetch[i], old_offset});
    }
  }
  for (const PatchSegment& segment : plan.segments) {
    if (!segment.fetch) continue;
    plan.fetch_bytes += segment.length;
    plan.fetch_requests += 1;
  }
  plan.whole = plan.fetch_bytes > size / 2;
  return plan;
}

std::vector<PatchSegment> segments_from(const std::vector<PatchSegment>& segments, uint64_t start) {
  std::vector<PatchSegment> rest;
  for (const PatchSegment& segment : segments) {
    uint64_t end = segment.offset + segment.length;
    if (end <= start) continue;
    PatchSegment piece = segment;
    if (segment.offset < start) {
      uint64_t skip = start - segment.offset;
      piece.offset = start;
      piece.length -= skip;
      if (!piece.fetch) piece.old_offset += skip;
    }
    rest.push_back(piece);
  }
  return rest;
}

}  // namespace engine
