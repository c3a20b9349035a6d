// The block list's format, the search for a new file's blocks in an old copy, and the
// plan of what to fetch.
#include <gtest/gtest.h>

#include <random>

#include "core/rolling_checksum.h"
#include "engine/block_list.h"
#include "engine/block_list_file.h"
#include "engine/block_match.h"
#include "engine/patch_plan.h"
#include "support/temp_dir.h"

namespace {

using engine::BlockList;

constexpr uint64_t KIB = 1024;
// Some header rows below spell this size out as text: "block 16384", and "size 49152" for three
// blocks. If the constant changes, those literals must follow, or header_with no longer finds
// them.
constexpr uint64_t BLOCK = engine::BLOCK_SIZE_MIN;

// The output of std::mt19937 is fixed by the standard, so a seed gives the same bytes in each run
// and a failure can be repeated. Different seeds serve as unrelated content.
std::string random_bytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Describes the bytes by way of a real file, new.pck, which each call writes. The tests keep the
// old copy as old.pck, so building a list leaves it alone. A failure here is recorded but does not
// stop the calling test.
BlockList list_of(const TempDir& dir, const std::string& bytes, uint64_t block = BLOCK) {
  std::string path = dir.file("new.pck");
  EXPECT_TRUE(write_file(path, bytes));
  BlockList list;
  EXPECT_TRUE(engine::describe_blocks(path, block, list, {}));
  return list;
}

TEST(BlockListFormat, WrittenListReadsBack) {
  TempDir dir;
  BlockList list = list_of(dir, random_bytes(5 * BLOCK + 123, 1));
  ASSERT_EQ(list.blocks.size(), 6u);
  std::string text = engine::write_block_list(list);
  // The header ends at the first blank line, and + 2 steps over its two line feeds. Six records of
  // fixed size must follow, with nothing after them.
  EXPECT_EQ(text.size(), text.find("\n\n") + 2 + 6 * engine::BLOCK_RECORD_BYTES);
  EXPECT_LE(text.size(), engine::block_list_limit(list.size));
  core::Result<BlockList, std::string> back = engine::parse_block_list(text, list.size, list.md5, list.sha256);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->block_size, BLOCK);
  ASSERT_EQ(back->blocks.size(), list.blocks.size());
  for (size_t i = 0; i < back->blocks.size(); ++i) {
    EXPECT_EQ(back->blocks[i].weak, list.blocks[i].weak);
    EXPECT_EQ(back->blocks[i].strong, list.blocks[i].strong);
  }
  // Without a signed digest to hold it to, the list's own SHA-256 is not asked about.
  EXPECT_TRUE(engine::parse_block_list(text, list.size, list.md5, ""));
}

TEST(BlockListFormat, RefusesWhatCannotServeTheFile) {
  BlockList list;
  list.size = 3 * BLOCK;
  list.block_size = BLOCK;
  list.md5 = std::string(32, 'a');
  list.sha256 = std::string(64, 'b');
  list.blocks.resize(3);
  const std::string good = engine::write_block_list(list);
  // Replaces the first occurrence only. The text sought must be present: otherwise find gives npos
  // and replace throws std::out_of_range.
  auto header_with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Counts the records anew for the changed numbers, so that the length still agrees with the
  // header and cannot be the reason for the refusal. For 3 * BLOCK bytes in blocks of BLOCK / 2
  // that is 6 records instead of 3.
  auto sized = [&](uint64_t size, uint64_t block) {
    BlockList other = list;
    other.size = size;
    other.block_size = block;
    other.blocks.resize(engine::block_count(size, block));
    return engine::write_block_list(other);
  };
  struct Case {
    const char* what;
    std::string text;
    const char* problem;
  } cases[] = {
      {"empty", "", "not a block list"},
      {"another format", header_with("FNH-BLOCKS 1", "FNH-BLOCKS 2"), "not a block list"},
      {"carriage returns", header_with("\nsize", "\r\nsize"), "not a block list"},
      {"field missing", header_with("md5 " + list.md5 + "\n", ""), "damaged header"},
      {"fields swapped", header_with("size", "block"), "damaged header"},
      {"size not a number", header_with("size 49152", "size 49152x"), "damaged header"},
      {"size with a sign", header_with("size 49152", "size +49152"), "damaged header"},
      {"size overflowing", header_with("size 49152", "size 99999999999999999999"), "damaged header"},
      {"upper-case digest", header_with(list.md5, std::string(32, 'A')), "damaged header"},
      {"short digest", header_with(list.md5, std::string(31, 'a')), "damaged header"},
      {"no blank line", header_with("\n\n", "\n"), "damaged header"},
      {"another size", sized(3 * BLOCK + 1, BLOCK), "describes another file"},
      {"another file", header_with(list.md5, std::string(32, 'c')), "describes another file"},
      {"another signed file", header_with(list.sha256, std::string(64, 'd')), "describes another file"},
      {"blocks too small", sized(3 * BLOCK, BLOCK / 2), "block size out of bounds"},
      {"blocks too large", sized(3 * BLOCK, engine::BLOCK_SIZE_MAX * 2), "block size out of bounds"},
      {"block size 0", header_with("block 16384", "block 0"), "block size out of bounds"},
      {"truncated", good.substr(0, good.size() - 1), "wrong length"},
      {"oversized", good + std::string(engine::BLOCK_RECORD_BYTES, 'x'), "wrong length"},
      {"records only", good.substr(0, good.find("\n\n") + 2), "wrong length"},
  };
  for (const Case& c : cases) {
    core::Result<BlockList, std::string> out = engine::parse_block_list(c.text, list.size, list.md5, list.sha256);
    EXPECT_EQ(out ? std::string("accepted") : out.error(), c.problem) << c.what;
  }
  // The unspoiled text must pass with the same size and digests; otherwise the rows above could
  // all be refused for a reason they share.
  core::Result<BlockList, std::string> out = engine::parse_block_list(good, list.size, list.md5, list.sha256);
  EXPECT_TRUE(out) << out.error();
}

// Where the old file's content went in the new one, and what must come from the server.
TEST(BlockMatch, FindsBlocksWhereverTheyMoved) {
  const std::string old = random_bytes(40 * BLOCK + 5000, 2);
  const std::string fresh = random_bytes(3 * BLOCK, 3);
  struct Case {
    const char* what;
    std::string bytes;
    // These two bound how many of the new file's blocks the old one cannot supply. The unaligned
    // replacement covers 8 * BLOCK + 77 to 9 * BLOCK + 77 and so damages blocks 8 and 9: 2
    // missing. The 300 bytes put in front spoil only block 0, as the others are found 300 bytes
    // earlier in the old file.
    uint64_t at_most_missing;  // blocks
    uint64_t at_least_missing;
  } cases[] = {
      {"identical", old, 0, 0},
      {"last byte changed", old.substr(0, old.size() - 1) + "!", 1, 1},
      {"first byte changed", "!" + old.substr(1), 1, 1},
      {"aligned replacement", old.substr(0, 8 * BLOCK) + fresh.substr(0, BLOCK) + old.substr(9 * BLOCK), 1, 1},
      {"unaligned replacement", old.substr(0, 8 * BLOCK + 77) + fresh.substr(0, BLOCK) + old.substr(9 * BLOCK + 77), 2, 2},
      {"insertion at the start", fresh.substr(0, 300) + old, 1, 1},
      {"removal in the middle", old.substr(0, 10 * BLOCK + 5) + old.substr(12 * BLOCK + 900), 1, 1},
      {"grown", old + fresh, 4, 3},
      {"shrunk", old.substr(0, 20 * BLOCK + 10), 0, 0},  // the short tail is where it was
      {"entirely new", random_bytes(old.size(), 4), 41, 41},
  };
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("old.pck"), old));
  // One scan and a scan split in three must meet the same bounds, so a block lying across the
  // border of two parts has to be found too.
  for (unsigned parts : {1u, 3u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(parts) + " parts");
      BlockList list = list_of(dir, c.bytes);
      std::atomic<uint64_t> read{0};
      engine::BlockMatch match = engine::match_blocks(list, dir.file("old.pck"), {}, &read, parts);
      ASSERT_TRUE(match.complete) << c.what;
      // Each part reads on to the end of its last window.
      EXPECT_GE(read.load(), old.size()) << c.what;
      EXPECT_LE(read.load(), old.size() + (parts - 1) * BLOCK) << c.what;
      uint64_t missing = list.blocks.size() - match.found_blocks;
      EXPECT_LE(missing, c.at_most_missing) << c.what;
      EXPECT_GE(missing, c.at_least_missing) << c.what;
      // Every block said to be found really is that block of the new file.
      for (size_t i = 0; i < match.found.size(); ++i) {
        if (match.found[i] == engine::NOT_FOUND) continue;
        // The last block may be short. In the "shrunk" row block 20 has 10 bytes, and taking a
        // full BLOCK from the old file would compare them with 16384.
        uint64_t length = engine::block_length(list, i);
        ASSERT_EQ(old.substr(static_cast<size_t>(match.found[i]), length), c.bytes.substr(i * BLOCK, length))
            << c.what << " block " << i;
      }
    }
  }
}

// A forged list (right format, checksums that match the old file's weak sums but not
// its strong ones) finds nothing; a missing old file finds nothing without failing
// anything but the match.
TEST(BlockMatch, StrongHashDecidesAndMissingFileFindsNothing) {
  TempDir dir;
  const std::string old = random_bytes(8 * BLOCK, 5);
  ASSERT_TRUE(write_file(dir.file("old.pck"), old));
  BlockList list = list_of(dir, old);
  // One flipped bit spoils each strong hash while the weak sums stay right, so each block still
  // passes the weak comparison at its own place.
  for (engine::BlockEntry& entry : list.blocks) entry.strong[0] ^= 1;
  engine::BlockMatch forged = engine::match_blocks(list, dir.file("old.pck"), {});
  EXPECT_TRUE(forged.complete);
  EXPECT_EQ(forged.found_blocks, 0u);
  engine::BlockMatch missing = engine::match_blocks(list, dir.file("nothing.pck"), {});
  EXPECT_FALSE(missing.complete);
  EXPECT_EQ(missing.found_blocks, 0u);
}

// A list whose every rolling checksum is that of a window of zeros, with strong hashes
// that match nothing, over an old file of zeros: each window would cost a strong hash.
// The search gives up after a bounded number of them and finds nothing.
TEST(BlockMatch, AListMadeToMatchEverywhereCostsBoundedWork) {
  TempDir dir;
  const std::string zeros(64 * BLOCK, '\0');
  ASSERT_TRUE(write_file(dir.file("old.pck"), zeros));
  // Random content gives strong hashes that differ from that of a block of zeros. Only the weak
  // sums are overwritten below, so the strong ones keep refusing.
  BlockList list = list_of(dir, random_bytes(zeros.size(), 6));
  const uint32_t zero_sum = core::rolling_checksum(reinterpret_cast<const uint8_t*>(zeros.data()), BLOCK);
  for (engine::BlockEntry& entry : list.blocks) entry.weak = zero_sum;
  for (unsigned parts : {1u, 3u}) {
    engine::BlockMatch match = engine::match_blocks(list, dir.file("old.pck"), {}, nullptr, parts);
    EXPECT_EQ(match.found_blocks, 0u);
    // The bound is 256 + 195 = 451 strong hashes, whatever the number of parts. The old file has
    // 63 * 16384 + 1 = 1032193 window positions, and the weak sum matches at each of them.
    EXPECT_LE(match.strong_hashes, 4 * 64 + 3 * 65) << parts;
  }
}

TEST(PatchPlan, MergesCloseRangesAndJudgesTheHalf) {
  const int64_t N = engine::NOT_FOUND;
  const uint64_t B = 64 * KIB;
  auto in_place = [](size_t count) {
    std::vector<int64_t> found(count);
    for (size_t i = 0; i < count; ++i) found[i] = static_cast<int64_t>(i * 64 * KIB);
    return found;
  };
  struct Case {
    const char* what;
    std::vector<int64_t> found;
    uint64_t size;
    uint64_t fetch_bytes;
    uint64_t requests;
    // Runs of copied or fetched bytes. A copy also ends where the old offsets stop being
    // consecutive: with blocks 1 and 4 swapped, the runs are 0, 1, 2 to 3, 4 and 5, which makes 5.
    size_t segments;
    // True when more than half of the file would be fetched, counted after merging. With blocks 0,
    // 2, 4, 6 and 8 missing, only 5 of 10, the merged range is 9 blocks and the flag is set.
    // Blocks 0 to 4 missing is exactly half and leaves it clear.
    bool whole;
  };
  std::vector<int64_t> two_near = in_place(20);
  two_near[2] = N;
  two_near[5] = N;  // 2 blocks between: 128 KiB < 256 KiB, fetched as one
  std::vector<int64_t> two_far = in_place(20);
  two_far[2] = N;
  two_far[7] = N;  // 4 blocks between: 256 KiB, not merged
  std::vector<int64_t> moved = in_place(6);
  std::swap(moved[1], moved[4]);
  std::vector<int64_t> half = in_place(10);
  for (size_t i = 0; i < 5; ++i) half[i * 2] = N;  // gaps of one block, merged: 9 blocks
  std::vector<int64_t> just_half = in_place(10);
  for (size_t i = 0; i < 5; ++i) just_half[i] = N;
  const Case cases[] = {
      {"all found", in_place(4), 4 * B, 0, 0, 1, false},
      {"short last block missing", {0, int64_t(B), N}, 2 * B + 10, 10, 1, 2, false},
      {"near ranges merged", two_near, 20 * B, 4 * B, 1, 3, false},
      {"far ranges kept apart", two_far, 20 * B, 2 * B, 2, 5, false},
      {"moved blocks split copies", moved, 6 * B, 0, 0, 5, false},
      {"more than half", half, 10 * B, 9 * B, 1, 2, true},
      {"exactly half", just_half, 10 * B, 5 * B, 1, 2, false},
      {"nothing found", {N, N, N}, 3 * B, 3 * B, 1, 1, true},
  };
  for (const Case& c : cases) {
    engine::PatchPlan plan = engine::plan_patch(c.size, B, c.found);
    EXPECT_EQ(plan.fetch_bytes, c.fetch_bytes) << c.what;
    EXPECT_EQ(plan.fetch_requests, c.requests) << c.what;
    EXPECT_EQ(plan.segments.size(), c.segments) << c.what;
    EXPECT_EQ(plan.whole, c.whole) << c.what;
    // The segments must cover the new file from 0 to its size in order, with no gap or overlap,
    // including a short last block.
    uint64_t at = 0;
    for (const engine::PatchSegment& s : plan.segments) {
      EXPECT_EQ(s.offset, at) << c.what;
      at += s.length;
    }
    EXPECT_EQ(at, c.size) << c.what;
  }
}

TEST(PatchPlan, FetchesInPiecesAndResumesMidSegment) {
  const uint64_t B = 64 * KIB;
  std::vector<int64_t> found(1100, engine::NOT_FOUND);  // 68.75 MiB, all missing
  // One block to copy leaves 1099 to fetch. A piece of 32 MiB holds 512 blocks, so the split is
  // 512, 512 and 75 blocks, each with a request of its own.
  found[0] = 0;
  engine::PatchPlan plan = engine::plan_patch(1100 * B, B, found);
  ASSERT_EQ(plan.segments.size(), 4u);  // one copy, then pieces of 32, 32 and 4.69 MiB
  EXPECT_EQ(plan.segments[1].length, engine::PATCH_FETCH_PIECE);
  EXPECT_EQ(plan.fetch_requests, 3u);

  // Resuming at 120 drops the first segment, which ends at 100, cuts the second to the 30 bytes
  // from 120 to 150 and keeps the third.
  std::vector<engine::PatchSegment> rest = engine::segments_from(
      {{0, 100, false, 500}, {100, 50, true, 0}, {150, 30, false, 0}}, 120);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].offset, 120u);
  EXPECT_EQ(rest[0].length, 30u);
  // A copy cut at 40 must move its place in the old file along with its start: 500 + 40 = 540,
  // with 100 - 40 = 60 bytes left.
  rest = engine::segments_from({{0, 100, false, 500}, {100, 50, true, 0}}, 40);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].old_offset, 540u);
  EXPECT_EQ(rest[0].length, 60u);
  // A segment's end is exclusive, so resuming exactly there leaves nothing to do.
  EXPECT_TRUE(engine::segments_from({{0, 100, false, 500}}, 100).empty());
}

}  // namespace
