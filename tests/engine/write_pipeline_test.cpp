// The temporary file's writer and hasher threads: what they write and digest, a write
// that fails on the writer thread, and a cancel while the buffer pool is full, on their
// own and inside download_file against a real server.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/options.h"
#include "core/shared_state.h"
#include "engine/download.h"
#include "engine/pause_testing.h"
#include "engine/write_pipeline.h"
#include "plat/files.h"
#include "plat/http.h"
#include "plat/sha256.h"
#include "plat/time.h"
#include "run_fixture.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"
#include "support/write_limit.h"

using namespace core;
using namespace engine;

namespace {

constexpr size_t BUF = PIPELINE_BUFFER_SIZE;

// Holds the writer thread before its next write, like a disk that stops answering for a
// while: until the test releases it, or, for a whole download, until the cancel has come
// (the download's own end waits for the writer).
std::atomic<bool> writer_held{false};
// The stop request of the pipelines and downloads below.
std::atomic<bool> cancel_requested{false};
std::atomic<bool> release_writer{false};
std::atomic<bool> release_on_cancel{false};

void hold_writer() {
  writer_held = true;
  while (!release_writer && !(release_on_cancel && cancel_requested)) plat::sleep_ms(5);
}

// The hold's switches for one test; the test hands hold_writer to the pipeline it holds.
struct HeldWriter {
  explicit HeldWriter(bool until_cancel) {
    writer_held = false;
    release_writer = false;
    release_on_cancel = until_cancel;
  }
  ~HeldWriter() {
    release_writer = true;
    cancel_requested = false;
  }
};

bool poll(const std::function<bool()>& done, int timeout_ms) {
  uint64_t end = plat::tick_ms() + static_cast<uint64_t>(timeout_ms);
  while (!done()) {
    if (plat::tick_ms() > end) return false;
    plat::sleep_ms(5);
  }
  return true;
}

std::vector<FeedLine> feed() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return shared_state.feed;
}

// ---- the pipeline on its own ----

struct PushCase {
  const char* name;
  size_t size;
  size_t block;  // bytes per push
};

// Empty, smaller than a buffer, exactly one, more than the pool holds, blocks larger than a
// buffer (split), odd sizes that never line up with a buffer, and past a writeback step.
const PushCase PUSH_CASES[] = {
    {"Empty", 0, BUF},
    {"OneByte", 1, BUF},
    {"OneBuffer", BUF, BUF},
    {"MoreThanThePool", (PIPELINE_BUFFERS * 3 + 1) * BUF, BUF},
    {"BlocksLargerThanABuffer", 5 * BUF + 17, 3 * BUF + 5},
    {"OddBlocks", 3 * MIB + 11, 16381},
    {"PastAWritebackStep", WRITEBACK_STEP + 3 * BUF + 1, BUF},
};

// With a signed release's SHA-256 a third thread hashes the same buffers.
TEST(WritePipeline, WritesAndHashesEveryByteInOrder) {
  for (bool with_sha256 : {false, true}) {
    for (const PushCase& c : PUSH_CASES) {
      SCOPED_TRACE(std::string(c.name) + (with_sha256 ? ", with SHA-256" : ""));
      TempDir dir;
      std::string path = dir.file("out.tmp");
      std::string bytes = pattern(c.size, 3);
      std::unique_ptr<WritePipeline> pipe = open_pipeline(path, with_sha256).value_or(nullptr);
      ASSERT_TRUE(pipe);
      const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
      for (size_t done = 0; done < bytes.size(); done += c.block)
        ASSERT_TRUE(pipeline_push(*pipe, data + done, std::min(c.block, bytes.size() - done)));
      EXPECT_TRUE(pipeline_drain(*pipe));
      EXPECT_EQ(pipeline_digest(*pipe), md5_hex(bytes));
      plat::Sha256 sha;
      sha.update(bytes.data(), bytes.size());
      EXPECT_EQ(pipeline_sha256(*pipe), with_sha256 ? sha.finish_hex() : std::string());
      EXPECT_TRUE(pipeline_close(*pipe));
      EXPECT_TRUE(read_file(path) == bytes) << "the file differs from what was pushed";
    }
  }
}

TEST(WritePipeline, OpeningTruncatesAndFailsWithoutAFolder) {
  TempDir dir;
  std::string path = dir.file("out.tmp");
  ASSERT_TRUE(write_file(path, "old contents"));
  std::unique_ptr<WritePipeline> pipe = open_pipeline(path).value_or(nullptr);
  ASSERT_TRUE(pipe);
  EXPECT_TRUE(pipeline_close(*pipe));
  EXPECT_EQ(read_file(path), "");
  EXPECT_FALSE(open_pipeline(dir.file("missing/out.tmp")));
}

// The writer finds the full disk; the receiving thread learns it with a later block, or,
// when the failing write was the last, from the drain.
TEST(WritePipeline, AWriteFailureOnTheWriterThreadReachesTheReceiver) {
  TempDir dir;
  std::string path = dir.file("out.tmp");
  // The fifth buffer's write fails; the pool frees its slot only after that, so the
  // thirteenth push (at 3 MiB) cannot be taken.
  std::string bytes = pattern(4 * MIB, 4);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WriteLimit limit(MIB);
  if (!limit.active) GTEST_SKIP() << "this system cannot make file writes fail without a full volume";

  std::unique_ptr<WritePipeline> pipe = open_pipeline(path).value_or(nullptr);
  ASSERT_TRUE(pipe);
  bool refused = false;
  for (size_t done = 0; done < bytes.size() && !refused; done += BUF) refused = !pipeline_push(*pipe, data + done, BUF);
  EXPECT_TRUE(refused) << "4 MiB went into a file limited to 1 MiB without a refusal";
  EXPECT_FALSE(pipeline_drain(*pipe));
  EXPECT_FALSE(pipeline_push(*pipe, data, 1));
  EXPECT_FALSE(pipeline_close(*pipe));

  // Only the last write fails: every push was taken, the drain tells.
  pipe = open_pipeline(path).value_or(nullptr);
  ASSERT_TRUE(pipe);
  for (size_t done = 0; done < MIB; done += BUF) ASSERT_TRUE(pipeline_push(*pipe, data + done, BUF));
  ASSERT_TRUE(pipeline_push(*pipe, data, 1));
  EXPECT_FALSE(pipeline_drain(*pipe));
  EXPECT_FALSE(pipeline_close(*pipe));
}

TEST(WritePipeline, ACancelFreesAReceiverWaitingOnAFullPool) {
  TempDir dir;
  std::string path = dir.file("out.tmp");
  std::string block = pattern(BUF, 5);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(block.data());
  HeldWriter held(false);
  cancel_requested = false;
  std::unique_ptr<WritePipeline> pipe =
      open_pipeline(path, false, hold_writer, core::StopToken(cancel_requested)).value_or(nullptr);
  ASSERT_TRUE(pipe);
  for (size_t i = 0; i < PIPELINE_BUFFERS; ++i) ASSERT_TRUE(pipeline_push(*pipe, data, BUF));
  ASSERT_TRUE(poll([] { return writer_held.load(); }, 10000));

  std::future<bool> waiting = std::async(std::launch::async, [&] { return pipeline_push(*pipe, data, BUF); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "a push into a full pool did not wait";
  cancel_requested = true;
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());

  // Giving up drops the queue: once the disk answers again only the write under way ends.
  std::future<void> abandoned = std::async(std::launch::async, [&] { pipeline_abandon(*pipe); });
  ASSERT_TRUE(poll([&] {
    plat::MonitorLock lock(*pipe->monitor);
    return pipe->dropping;
  }, 10000));
  release_writer = true;
  ASSERT_EQ(abandoned.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(pipe->file, nullptr);
  plat::Result<plat::FileFacts> facts = plat::file_info(path);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->size, BUF);
}

// ---- inside download_file ----

class PipelineDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsrv::use_test_trust(); }

  void SetUp() override {
    cancel_requested = false;
    {
      std::lock_guard<std::mutex> lock(state_mutex);
      shared_state = SharedState{};
    }
    context.data_dir = join_path(game.path, "dat");
    context.stop = core::StopToken(cancel_requested);
    ASSERT_TRUE(plat::make_dir(context.data_dir));
    ASSERT_TRUE(plat::make_dir(join_path(root.path, "dat")));
    nginx = testsrv::start_nginx(root.path);
    ASSERT_TRUE(nginx);
    session = plat::connect_session(nginx->host, context.stop);
    ASSERT_TRUE(session);
  }

  void TearDown() override {
    session.reset();
    cancel_requested = false;
    set_run_pauses_for_testing({});
  }

  void serve(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(write_file(join_path(root.path, "dat/" + name), bytes));
  }

  TempDir game;
  TempDir root;
  std::unique_ptr<testsrv::NginxServer> nginx;
  plat::SessionPtr session;
  RunContext context;
};

// The disk stops while the network keeps coming: the pool fills and the receiver waits.
// A cancel then ends the download as any cancel does: false, no line, no temporary file,
// the counter back where it was.
TEST_F(PipelineDownload, CancelWithTheBufferPoolFull) {
  std::string body = pattern(8 * MIB, 6);
  serve("big.pck", body);
  std::string target = join_path(context.data_dir, "big.pck");
  HeldWriter held(true);
  change_run_pauses_for_testing([](RunPauses& p) { p.before_write = hold_writer; });
  std::atomic<uint64_t> counter{5};
  std::future<bool> download = std::async(std::launch::async, [&] {
    return download_file(*session, context,
                         {.url_path = "/dat/big.pck", .local_path = target, .expected_md5 = md5_hex(body),
                          .name = "big.pck", .counter = &counter});
  });
  // Every buffer filled while the writer holds the first: the receiver stops, short of the end.
  uint64_t seen = 0;
  ASSERT_TRUE(poll([&] {
    uint64_t now = counter.load();
    bool still = now > 5 && now == seen;
    seen = now;
    if (!still) plat::sleep_ms(200);
    return still;
  }, 30000));
  EXPECT_TRUE(writer_held);
  EXPECT_LE(seen, 5 + PIPELINE_BUFFERS * BUF) << "the receiver went past a full pool";
  cancel_requested = true;
  ASSERT_EQ(download.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(download.get());
  EXPECT_TRUE(feed().empty()) << feed().front().text;
  // What was handed over stays for the next run: the start of the file, nothing else.
  std::string kept = read_file(target + ".tmp");
  EXPECT_LE(kept.size(), body.size());
  EXPECT_TRUE(body.compare(0, kept.size(), kept) == 0);
  EXPECT_FALSE(plat::file_exists(target));
  EXPECT_EQ(counter.load(), 5u);
}

// The body ends before the writer reaches its failing last block: the request itself
// succeeded, and the failure must still be the disk's, not a mismatch or a success.
TEST_F(PipelineDownload, AFailedLastWriteIsADiskFailure) {
  std::string body = pattern(MIB + 1000, 7);
  serve("tail.pck", body);
  std::string target = join_path(context.data_dir, "tail.pck");
  std::atomic<uint64_t> counter{0};
  bool ok = true;
  {
    WriteLimit limit(MIB);
    if (!limit.active) GTEST_SKIP() << "this system cannot make file writes fail without a full volume";
    ok = download_file(*session, context,
                       {.url_path = "/dat/tail.pck", .local_path = target, .expected_md5 = md5_hex(body),
                        .name = "tail.pck", .counter = &counter});
  }
  EXPECT_FALSE(ok);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "  tail.pck: disk write failed (disk full?)");
  EXPECT_EQ(lines[0].color, FeedColor::Bad);
  EXPECT_FALSE(plat::file_exists(target + ".tmp"));
  EXPECT_EQ(counter.load(), 0u);
}

}  // namespace
