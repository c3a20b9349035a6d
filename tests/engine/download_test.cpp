// download_file on its own, where a whole run cannot reach the case.
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "engine/download.h"
#include "engine/session_log.h"
#include "engine/worker.h"
#include "engine/worker_testing.h"
#include "plat/files.h"
#include "run_fixture.h"
#include "support/temp_dir.h"

using namespace core;
using namespace engine;

namespace {

// A window closed while a large verified leftover is being hashed must not cost the
// leftover: the digest cut short by the cancel says nothing about the file.
TEST(Download, CancelDuringTheLeftoverCheckKeepsTheLeftover) {
  TempDir dir;
  RunContext context;
  context.data_dir = join_path(dir.path, "dat");
  std::string target = dir.file("big.pck");
  std::string leftover = pattern(3 * MIB, 21);
  ASSERT_TRUE(write_file(target + ".tmp", leftover));
  std::atomic<uint64_t> counter{7};
  std::atomic<bool> cancel_requested{true};
  context.stop = core::StopToken(cancel_requested);
  plat::SessionPtr unopened = plat::create_session(context.stop);  // no request is made
  EXPECT_FALSE(download_file(*unopened, context,
                             {.url_path = "/dat/big.pck", .local_path = target, .expected_md5 = md5_hex(leftover),
                              .name = "big.pck", .counter = &counter}));
  EXPECT_TRUE(read_file(target + ".tmp") == leftover) << "the verified leftover is gone";
  EXPECT_FALSE(plat::file_exists(target));
  EXPECT_EQ(counter.load(), 7u);
}

TEST(Worker, ShutdownWithoutARunOnlyClosesTheLog) {
  TempDir dir;
  RunContext context;
  context.game_dir = dir.path;
  open_session_log(context);
  ASSERT_TRUE(session_log_open());
  stop_worker(1500);
  EXPECT_FALSE(session_log_open());
  EXPECT_TRUE(stop_requested());
  clear_stop_request_for_testing();
}

}  // namespace
