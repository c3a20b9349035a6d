#include "engine/block_match.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "core/rolling_checksum.h"
#include "core/shared_state.h"
#include "engine/patch_plan.h"
#include "plat/files.h"
#include "plat/sha256.h"

namespace engine {

namespace {

// The old file is read in pieces of this size, a block's worth kept from the last.
constexpr size_t READ_PIECE = 4194304;

int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// The full blocks' rolling checksums, sorted, with a bit filter in front: most windows
// match none, and the filter answers them with one memory read.
struct BlockIndex {
  std::vector<std::pair<uint32_t, uint32_t>> sums;  // (checksum, block)
  std::vector<uint64_t> filter;
  int shift = 32;

  size_t bit(uint32_t value) const { return static_cast<size_t>((value * 0x9E3779B1u) >> shift); }
  bool maybe(uint32_t value) const {
    size_t b = bit(value);
    return (filter[b >> 6] >> (b & 63)) & 1;
  }
};

BlockIndex index_blocks(const BlockList& list, uint64_t full_blocks) {
  BlockIndex index;
  index.sums.reserve(full_blocks);
  for (uint64_t i = 0; i < full_blocks; ++i) index.sums.emplace_back(list.blocks[i].weak, static_cast<uint32_t>(i));
  std::sort(index.sums.begin(), index.sums.end());
  // About 256 bits a block, from 2^16 to 2^25 bits.
  int bits = 16;
  while (bits < 25 && (uint64_t{1} << bits) < full_blocks * 256) ++bits;
  index.shift = 32 - bits;
  index.filter.assign((size_t{1} << bits) / 64, 0);
  for (const auto& entry : index.sums) {
    size_t b = index.bit(entry.first);
    index.filter[b >> 6] |= uint64_t{1} << (b & 63);
  }
  return index;
}

// Records the window at old_offset for every block of value whose strong hash is the
// window's; true when it is one of them (whether or not those were found before).
bool confirm(const BlockList& list, const BlockIndex& index, uint32_t value, const uint8_t* window,
             uint64_t old_offset, BlockMatch& match) {
  auto range = std::equal_range(index.sums.begin(), index.sums.end(), std::make_pair(value, uint32_t{0}),
                                [](const auto& x, const auto& y) { return x.first < y.first; });
  if (range.first == range.second) return false;
  std::array<uint8_t, STRONG_BYTES> strong = strong_hash(window, list.block_size);
  match.strong_hashes += 1;
  bool same = false;
  for (auto it = range.first; it != range.second; ++it) {
    if (list.blocks[it->second].strong != strong) continue;
    same = true;
    if (match.found[it->second] == NOT_FOUND) {
      match.found[it->second] = static_cast<int64_t>(old_offset);
      match.found_blocks += 1;
    }
  }
  if (!same) match.false_matches += 1;
  return same;
}

// The short last block, looked for where it most likely is.
void match_tail(const BlockList& list, std::FILE* file, uint64_t old_size, BlockMatch& match) {
  uint64_t last = list.blocks.size() - 1;
  uint64_t length = block_length(list, last);
  if (length == list.block_size || length == 0) return;
  std::vector<uint64_t> places;
  if (old_size >= length) places.push_back(old_size - length);
  if (last > 0 && match.found[last - 1] != NOT_FOUND)
    places.push_back(static_cast<uint64_t>(match.found[last - 1]) + list.block_size);
  places.push_back(last * list.block_size);
  std::vector<uint8_t> bytes(length);
  for (uint64_t place : places) {
    if (place + length > old_size) continue;
    if (plat::read_at(file, place, bytes.data(), length) != length) continue;
    if (core::rolling_checksum(bytes.data(), length) != list.blocks[last].weak) continue;
    if (strong_hash(bytes.data(), length) != list.blocks[last].strong) continue;
    match.found[last] = static_cast<int64_t>(place);
    match.found_blocks += 1;
    return;
  }
}

}  // namespace

std::array<uint8_t, STRONG_BYTES> strong_hash(const uint8_t* data, size_t length) {
  plat::Sha256 sha;
  sha.update(data, length);
  std::string hex = sha.finish_hex();
  std::array<uint8_t, STRONG_BYTES> out{};
  for (size_t i = 0; i < STRONG_BYTES; ++i)
    out[i] = static_cast<uint8_t>(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));
  return out;
}

namespace {

// One thread's share of the old file: the windows that start in [from, to), read from
// from up to the last byte such a window covers.
struct Part {
  uint64_t from = 0;
  uint64_t to = 0;
  BlockMatch match;
  bool ok = false;
  core::StopToken stop;
};

void scan_part(const BlockList& list, const BlockIndex& index, const std::string& old_path, uint64_t old_size,
               std::atomic<uint64_t>* read, Part& part) {
  part.match.found.assign(list.blocks.size(), NOT_FOUND);
  if (index.sums.empty()) {  // only a short last block: match_tail's alone
    part.ok = true;
    return;
  }
  const size_t block = static_cast<size_t>(list.block_size);
  const uint64_t limit = std::min(old_size, part.to + block - 1);
  // Rolling checksums that match without their block are rare in real data; a list made
  // to match everywhere (every window of a file of zeros, say) would cost a hash of a
  // block at every byte. Past this many, the search stops with what it has found.
  const uint64_t false_match_budget = 4 * ((part.to - part.from) / block) + 64;
  std::FILE* file = plat::open_file(old_path, "rb").value_or(nullptr);
  if (!file) return;
  std::vector<uint8_t> buffer(READ_PIECE + block);
  uint64_t base = part.from;  // the old file's offset of buffer[0]
  size_t begin = 0;           // the window's start in buffer
  size_t end = 0;             // bytes held in buffer
  bool first = true;
  bool have_sum = false;
  core::RollingChecksum sum;
  for (;;) {
    bool more = base + end < limit;
    if (end - begin <= block && more) {
      if (part.stop.stop_requested()) break;
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(begin), buffer.begin() + static_cast<std::ptrdiff_t>(end),
                buffer.begin());
      base += begin;
      end -= begin;
      begin = 0;
      size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size() - end, limit - (base + end)));
      size_t got = first ? plat::read_at(file, part.from, buffer.data() + end, want)
                         : std::fread(buffer.data() + end, 1, want, file);
      first = false;
      if (read) read->fetch_add(got);
      end += got;
      if (got < want) break;  // the file is shorter than it was, or cannot be read
      continue;
    }
    if (end - begin < block || base + begin >= part.to) {
      part.ok = true;
      break;
    }
    if (!have_sum) {
      sum = core::rolling_start(buffer.data() + begin, block);
      have_sum = true;
    }
    uint32_t value = core::rolling_value(sum);
    if (index.maybe(value) && confirm(list, index, value, buffer.data() + begin, base + begin, part.match)) {
      begin += block;
      have_sum = false;
      continue;
    }
    if (part.match.false_matches > false_match_budget) {
      part.ok = true;
      break;
    }
    if (end - begin == block) {  // the file's end: nothing more to slide in
      part.ok = true;
      break;
    }
    core::rolling_slide(sum, buffer[begin], buffer[begin + block]);
    ++begin;
  }
  std::fclose(file);
}

// The matching pass is bound by hashing the windows that match: a large old file is
// searched in as many parts at once as there are workers to spare.
constexpr uint64_t PART_MIN = 67108864;
constexpr unsigned PARTS_MAX = 4;

unsigned part_count(uint64_t old_size) {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  uint64_t by_size = std::max<uint64_t>(1, old_size / PART_MIN);
  return static_cast<unsigned>(std::min<uint64_t>({PARTS_MAX, cores, by_size}));
}

}  // namespace

BlockMatch match_blocks(const BlockList& list, const std::string& old_path, core::StopToken stop,
                        std::atomic<uint64_t>* read, unsigned parts_asked) {
  BlockMatch match;
  match.found.assign(list.blocks.size(), NOT_FOUND);
  const size_t block = static_cast<size_t>(list.block_size);
  if (list.blocks.empty() || block == 0) return match;
  plat::Result<plat::FileFacts> facts = plat::file_info(old_path);
  if (!facts.ok()) return match;
  const uint64_t old_size = facts.value().size;
  const BlockIndex index = index_blocks(list, list.size / block);

  std::vector<Part> parts(parts_asked != 0 ? parts_asked : part_count(old_size));
  for (size_t i = 0; i < parts.size(); ++i) {
    parts[i].from = old_size / parts.size() * i;
    parts[i].to = i + 1 == parts.size() ? old_size : old_size / parts.size() * (i + 1);
    parts[i].stop = stop;
  }
  std::vector<std::thread> threads;
  for (size_t i = 1; i < parts.size(); ++i) {
    try {
      threads.emplace_back(scan_part, std::cref(list), std::cref(index), std::cref(old_path), old_size, read,
                           std::ref(parts[i]));
    } catch (const std::system_error&) {
      // Without another thread this one searches the part itself, after its own.
      break;
    }
  }
  scan_part(list, index, old_path, old_size, read, parts[0]);
  for (size_t i = threads.size() + 1; i < parts.size(); ++i) scan_part(list, index, old_path, old_size, read, parts[i]);
  for (std::thread& thread : threads) thread.join();

  bool ok = true;
  for (const Part& part : parts) {
    ok = ok && part.ok;
    match.strong_hashes += part.match.strong_hashes;
    match.false_matches += part.match.false_matches;
    for (size_t i = 0; i < match.found.size(); ++i) {
      if (match.found[i] == NOT_FOUND && part.match.found[i] != NOT_FOUND) {
        match.found[i] = part.match.found[i];
        match.found_blocks += 1;
      }
    }
  }
  if (!ok || stop.stop_requested()) return match;
  std::FILE* file = plat::open_file(old_path, "rb").value_or(nullptr);
  if (!file) return match;
  match_tail(list, file, old_size, match);
  std::fclose(file);
  match.complete = true;
  return match;
}

}  // namespace engine
