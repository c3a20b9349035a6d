/*
 * Checks MD5 over memory and over files. The known vectors vouch for md5_of, which hashes a string
 * in one piece; the file tests then use it as the reference for md5_file, which reads in chunks.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/shared_state.h"
#include "plat/files.h"
#include "plat/md5.h"
#include "plat/sha256.h"
#include "support/temp_dir.h"

using namespace core;

namespace {

std::string md5_of(const std::string& bytes) {
  plat::Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.finish_hex();
}

TEST(Md5, KnownVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // The million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its own.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Case& c : cases) EXPECT_EQ(md5_of(c.input), c.digest);
}

// Splitting "abc" into pieces must give the digest of the whole, and a null pointer is allowed
// when the count is 0.
TEST(Md5, EmptyUpdatesChangeNothing) {
  plat::Md5 md5;
  md5.update("ab", 2);
  md5.update(nullptr, 0);
  md5.update("c", 1);
  EXPECT_EQ(md5.finish_hex(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5File, LargeFileMatchesOnePieceAndMissingFileIsEmpty) {
  TempDir dir;
  std::string bytes;
  // Three chunks of 1 MiB and a short fourth one; the varying bytes make a lost or swapped chunk
  // change the digest.
  for (uint32_t i = 0; i < 3 * 1048576 + 12345; ++i) bytes.push_back(static_cast<char>((i * 7919u) >> 3));
  ASSERT_TRUE(write_file(dir.file("big.bin"), bytes));
  ASSERT_TRUE(write_file(dir.file("empty.bin"), ""));
  EXPECT_EQ(plat::md5_file(dir.file("big.bin"), {}).value_or(""), md5_of(bytes));
  EXPECT_EQ(plat::md5_file(dir.file("empty.bin"), {}).value_or(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(plat::md5_file(dir.file("missing.bin"), {}).value_or(""), "");
}

// A folder opens for reading on Linux, and every read of it fails: that is no empty file.
TEST(Md5File, AReadThatFailsGivesNoDigest) {
  TempDir dir;
  ASSERT_TRUE(plat::make_dir(dir.file("folder")));
  plat::Result<std::string> digest = plat::md5_file(dir.file("folder"), {});
  EXPECT_FALSE(digest) << digest.value_or("");
  EXPECT_FALSE(plat::file_digests(dir.file("folder"), {}));
}

TEST(Md5File, CancelStopsAfterTheFirstChunk) {
  TempDir dir;
  std::string bytes(2 * 1048576 + 5, 'z');
  ASSERT_TRUE(write_file(dir.file("big.bin"), bytes));
  std::atomic<bool> cancel_requested{true};
  std::string digest = plat::md5_file(dir.file("big.bin"), core::StopToken(cancel_requested)).value_or("");
  // A cancel gives the digest of the first 1 MiB, not an error, so a caller must check for the
  // cancel before comparing the digest.
  EXPECT_EQ(digest, md5_of(bytes.substr(0, 1048576)));
}

}  // namespace
