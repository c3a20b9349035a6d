// The bandwidth cap's arithmetic and its switch, without a network.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/rate_limit.h"

using namespace core;

namespace {

constexpr uint64_t K = 1024, M = 1024 * 1024, G = 1024 * 1024 * 1024;

TEST(ParseRate, ReadsBytesPerSecondAsCurlReadsLimitRate) {
  struct Case {
    const char* text;
    std::optional<uint64_t> rate;
  };
  const Case cases[] = {
      {"4M", 4 * M},
      {"4m", 4 * M},
      {"500k", 500 * K},
      {"500K", 500 * K},
      {"2G", 2 * G},
      {"2g", 2 * G},
      {"65536", 65536},
      {"1.5M", 3 * M / 2},
      {"0.5k", 512},
      {"1.", 1},
      {".5M", M / 2},
      {"0", 0},
      {"007k", 7 * K},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"k", std::nullopt},
      {".", std::nullopt},
      {"4 M", std::nullopt},
      {" 4M", std::nullopt},
      {"4MB", std::nullopt},
      {"4T", std::nullopt},
      {"-4M", std::nullopt},
      {"+4M", std::nullopt},
      {"4M/s", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1,5M", std::nullopt},
      {"0x10", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"17179869184G", std::nullopt},
      {"1.0000000001M", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rate(c.text), c.rate) << '"' << c.text << '"';
}

// Three readers sharing 1 MiB/s, each booking 16 KiB: the cap holds for the sum, the
// slack lets them run a little ahead, a pause earns nothing, and no cap never waits.
TEST(RateLimit, WaitsKeepTheSumOfAllReadersToTheRate) {
  RateLimit limit;
  EXPECT_EQ(book_bytes(limit, 1 << 20, 1000), 0u) << "no cap";

  set_rate(limit, M);
  const uint64_t piece = 16 * K;  // costs 15,625 us at 1 MiB/s
  uint64_t now = 10000000;
  EXPECT_EQ(book_bytes(limit, piece, now), 0u);
  EXPECT_EQ(book_bytes(limit, piece, now), 0u);
  EXPECT_EQ(book_bytes(limit, piece, now), 0u);
  // 4 x 15,625 us booked at one instant: 62,500 us ahead, 50,000 of it forgiven.
  EXPECT_EQ(book_bytes(limit, piece, now), 12500u);
  EXPECT_EQ(book_bytes(limit, piece, now), 28125u);

  // A second of reading as fast as the readers can: the waits add up to the cap.
  set_rate(limit, M);
  uint64_t last_wait = 0;
  for (int i = 0; i < 64; ++i) last_wait = book_bytes(limit, piece, now);  // 1 MiB at once
  EXPECT_EQ(last_wait, 1000000u - RATE_SLACK_US);
  EXPECT_EQ(limit.earned_at_us, now + 64 * 15625u);

  // Idle for ten seconds: the next reads start from now, not from a saved-up budget.
  now += 20000000;
  EXPECT_EQ(book_bytes(limit, piece, now), 0u);
  EXPECT_EQ(limit.earned_at_us, now + 15625u);

  set_rate(limit, 0);
  EXPECT_EQ(book_bytes(limit, 100 * M, now), 0u) << "the cap lifted";
}

TEST(ParseArguments, MaxRateTakesTheNextArgumentOrSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    uint64_t rate;
    bool refused;
    const char* message;
    bool console;
  };
  const Case cases[] = {
      {{"--max-rate", "4M"}, 4 * M, false, "", false},
      {{"--max-rate", "0"}, 0, false, "", false},
      {{"--max-rate", "1M", "--max-rate", "2M"}, 2 * M, false, "", false},
      {{"--max-rate", "fast"}, 0, true,
       "--max-rate \"fast\" is not a rate (bytes per second, such as 500k or 4M): downloading without a cap", false},
      {{"--max-rate", "bad", "--max-rate", "1M"}, M, false, "", false},
      {{"--max-rate"}, 0, true, "--max-rate needs a rate, such as 500k or 4M: downloading without a cap", false},
      // The switch after a missing value is still a switch.
      {{"--max-rate", "--console"}, 0, true, "--max-rate needs a rate, such as 500k or 4M: downloading without a cap",
       true},
      {{"--max-rate", "2k"}, MIN_MAX_RATE, false,
       "--max-rate 2k is below the least rate a download keeps its connection at: capping at 16k", false},
      {{"--max-rate", "16k"}, 16 * K, false, "", false},
  };
  for (const Case& c : cases) {
    RunContext context;
    const Options& options = context.options;
    apply_arguments(context, c.args, "/games/fern/FNH_Updater");
    std::string shown = c.args.size() > 1 ? c.args[1] : "";
    EXPECT_EQ(options.max_rate, c.rate) << shown;
    EXPECT_EQ(options.max_rate_refused, c.refused) << shown;
    EXPECT_EQ(options.max_rate_message, c.message) << shown;
    EXPECT_EQ(options.console, c.console) << shown;
    EXPECT_EQ(context.game_dir, "/games/fern") << "a rate is never a folder";
  }
  RunContext context;
  apply_arguments(context, {"--verify"}, "/games/fern/FNH_Updater");
  EXPECT_TRUE(context.options.verify);
}

}  // namespace
