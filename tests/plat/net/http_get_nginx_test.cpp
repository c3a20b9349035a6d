// Ranges, whole bodies and HEAD against nginx.
#include "support/net_fixture.h"
#include "plat/files.h"
#include "support/platform_support.h"
#include "support/temp_dir.h"

namespace {

// Comes to 798777 bytes: three times 256 KiB plus a remainder, so the body cannot fit in a single
// 256 KiB block and does not end on a block boundary.
constexpr size_t BIG_SIZE = 3 * 262144 + 12345;

// Both servers serve the same directory and are started once for the whole suite; the tests only
// read from them, so their order does not matter.
struct NginxTest : NetTest {
  static void SetUpTestSuite() {
    testsrv::use_test_trust();
    dir = new TempDir();
    ASSERT_TRUE(plat::make_dir(dir->file("dat")));
    ASSERT_TRUE(write_file(dir->file("dat/ten.bin"), "0123456789"));
    ASSERT_TRUE(write_file(dir->file("dat/empty.bin"), ""));
    ASSERT_TRUE(write_file(dir->file("dat/big.bin"), numbered_bytes(BIG_SIZE)));
    // A fixed time lets the HEAD test compare the modification time exactly.
    ASSERT_TRUE(set_write_time(dir->file("dat/ten.bin"), 1600000000));
    // release() hands ownership to the static pointers, which TearDownTestSuite deletes.
    server = testsrv::start_nginx(dir->path).release();
    ignoring = testsrv::start_nginx(dir->path, {.ignore_ranges = true}).release();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(ignoring, nullptr);
  }
  static void TearDownTestSuite() {
    // The servers go before the directory they serve. Deleting a null pointer does nothing, so
    // this also holds when setup stopped early.
    delete server;
    delete ignoring;
    delete dir;
  }
  static TempDir* dir;
  static testsrv::NginxServer* server;
  static testsrv::NginxServer* ignoring;
};
TempDir* NginxTest::dir = nullptr;
testsrv::NginxServer* NginxTest::server = nullptr;
testsrv::NginxServer* NginxTest::ignoring = nullptr;

// A length of 0 asks for everything from offset on: offset 5 of the ten bytes gives "56789". The
// total is the size of the whole file, not of the range, so 2-5 still expects 10.
struct RangeCase {
  const char* path;
  uint64_t offset;
  uint64_t length;
  bool ignore_ranges;
  plat::Net result;
  const char* body;
  size_t total;
};

TEST_F(NginxTest, RangesAndTheirAnswers) {
  const RangeCase cases[] = {
      {"/dat/ten.bin", 0, 0, false, plat::Net::Ok, "0123456789", 10},
      {"/dat/ten.bin", 2, 4, false, plat::Net::Ok, "2345", 10},          // 206 bytes 2-5/10
      {"/dat/ten.bin", 0, 1000, false, plat::Net::Ok, "0123456789", 10},  // 206, clamped
      {"/dat/ten.bin", 0, 1000, true, plat::Net::Ok, "0123456789", 10},   // 200 accepted at offset 0
      {"/dat/ten.bin", 5, 0, false, plat::Net::Ok, "56789", 10},          // open range
      {"/dat/ten.bin", 5, 0, true, plat::Net::NoResume, "", 0},           // 200 to a resume
      {"/dat/ten.bin", 10, 0, false, plat::Net::NoResume, "", 0},         // 416
      {"/dat/ten.bin", 12, 5, false, plat::Net::NoResume, "", 0},         // 416
      {"/dat/empty.bin", 0, 0, false, plat::Net::Ok, "", 0},
      {"/dat/empty.bin", 0, 1000, false, plat::Net::Ok, "", 0},           // nginx: 200, length 0
      {"/dat/empty.bin", 1, 0, false, plat::Net::NoResume, "", 0},        // 416
      {"/dat/missing.bin", 0, 0, false, plat::Net::NotFound, "", 0},
      {"/dat/missing.bin", 100, 0, false, plat::Net::NotFound, "", 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " offset " << c.offset << " length " << c.length
                                    << (c.ignore_ranges ? " max_ranges 0" : ""));
    connect_to(c.ignore_ranges ? ignoring->host : server->host);
    Received got;
    // Starts at -1 so that the check for 0 proves get() wrote it, also for NoResume and NotFound.
    int32_t code = -1;
    EXPECT_EQ(get(c.path, c.offset, c.length, got, code), c.result);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(got.body, c.body);
    // Checks each size the sink was told; a request that reports none passes.
    for (size_t total : got.totals) EXPECT_EQ(total, c.total);
  }
}

TEST_F(NginxTest, LargeBodyArrivesInBlocksOfAtMost256KiB) {
  connect_to(server->host);
  Received got;
  int32_t code = -1;
  ASSERT_EQ(get("/dat/big.bin", 0, 0, got, code), plat::Net::Ok);
  EXPECT_EQ(got.body, numbered_bytes(BIG_SIZE));
  for (size_t block : got.blocks) EXPECT_LE(block, plat::READ_BLOCK_SIZE);
  for (size_t total : got.totals) EXPECT_EQ(total, BIG_SIZE);
}

TEST_F(NginxTest, HeadGivesSizeAndModificationTime) {
  connect_to(server->host);
  uint64_t size = 1;
  int64_t modified = 1;
  ASSERT_TRUE(head("/dat/ten.bin", size, modified));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(modified, 1600000000);
  // The variables still hold 10 and 1600000000 from the first call, so the zeros below show that a
  // failed head() resets both.
  EXPECT_FALSE(head("/dat/missing.bin", size, modified));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(modified, 0);
}

}  // namespace
