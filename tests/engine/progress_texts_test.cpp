// The texts of the download display: speed, time left, and the aggregated status and
// detail lines of a download phase.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/shared_state.h"
#include "engine/download_phase.h"
#include "engine/progress_text.h"
#include "plat/time.h"

using namespace core;
using namespace engine;

namespace {

// The tested texts say MB but count in units of 1048576 bytes, so amounts built from MIB come out
// round: 3 * MIB reads "3.0 MB".
constexpr uint64_t MIB = 1048576;
// The separator between speed and time left: the UTF-8 middle dot (U+00B7) between double spaces,
// then the tilde that marks the time as an estimate.
const std::string DOT = "  \xC2\xB7  ~";

TEST(SpeedText, Thresholds) {
  // The unit is chosen before rounding: 1048575 is still below one MiB, so it stays in KB and
  // rounds up to "1024 KB/s". Zero, negative and NaN speeds give an empty text, which callers use
  // to leave the speed out.
  struct Case {
    double bps;
    const char* text;
  } cases[] = {{0, ""}, {-5, ""}, {1023.4, "1023 B/s"}, {1024, "1 KB/s"}, {1048575, "1024 KB/s"},
               {1572864, "1.5 MB/s"}, {std::nan(""), ""}};
  for (const Case& c : cases) EXPECT_EQ(speed_text(c.bps), c.text) << c.bps;
}

TEST(TimeLeftText, Units) {
  // Fractions are cut, not rounded (59.9 gives "59s"), and from an hour up the seconds are
  // dropped: 7325 is 2 h, 2 min and 5 s. Infinity is held at a finite 9e18 seconds, which is
  // 2500000000000000 hours and still fits a signed 64-bit integer.
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{59.9, "59s"}, {0, "0s"},        {60, "1m 0s"},      {3599, "59m 59s"},
               {3600, "1h 0m"}, {7325, "2h 2m"}, {-1, ""},           {std::nan(""), ""},
               {std::numeric_limits<double>::infinity(), "2500000000000000h 0m"}};
  for (const Case& c : cases) EXPECT_EQ(time_left_text(c.seconds), c.text) << c.seconds;
}

// The detail line of a download followed on its own (the self-update's).
TEST(FileProgressLine, AmountSpeedAndTimeLeft) {
  // With 3 of 8 MiB written at 1 MiB/s, 5 MiB remain and the estimate is 5s. An amount beyond the
  // total is shown as it is, with 0s left. A total of 0 means the size is unknown and drops both
  // total and estimate; a speed of 0 drops the whole bracket.
  struct Case {
    uint64_t written, total;
    double speed;
    std::string line;
  } cases[] = {
      {3 * MIB, 8 * MIB, 1.0 * MIB, "updater  3.0 / 8.0 MB  (1.0 MB/s" + DOT + "5s left)"},
      // A finished file says so rather than dropping the estimate.
      {8 * MIB, 8 * MIB, 2.0 * MIB, "updater  8.0 / 8.0 MB  (2.0 MB/s" + DOT + "0s left)"},
      {9 * MIB, 8 * MIB, 2.0 * MIB, "updater  9.0 / 8.0 MB  (2.0 MB/s" + DOT + "0s left)"},
      {3 * MIB, 0, 512 * 1024, "updater  3.0 MB  (512 KB/s)"},
      {3 * MIB, 8 * MIB, 0, "updater  3.0 / 8.0 MB"},
      {0, 0, 0, "updater  0.0 MB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file_progress_line("updater", c.written, c.total, c.speed), c.line) << c.written << " of " << c.total;
}

struct Shown {
  std::string status;
  std::string detail;
  int32_t progress;
};

// Copies the three fields in one locked step, so the expectations compare one consistent state
// without holding the mutex.
Shown shown() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return Shown{shared_state.status, shared_state.detail, shared_state.progress};
}

// A phase of `sizes` jobs whose speed sample is fresh, so the call does not resample.
void make_phase(DownloadPhase& phase, const std::vector<uint64_t>& sizes) {
  std::vector<DownloadJob> jobs;
  for (uint64_t size : sizes) jobs.push_back(DownloadJob{{.url_path = "/dat/x", .local_path = "x", .name = "x", .size = size}, "dat/x"});
  start_download_phase(phase, jobs);
  phase.rate.sample_time = plat::tick_ms();
}

class DownloadProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared state is global, so texts and progress left by an earlier test would otherwise
    // still be there.
    std::lock_guard<std::mutex> lock(state_mutex);
    shared_state = SharedState{};
  }
};

TEST_F(DownloadProgress, StatusCountsFilesAtOnce) {
  // The number at once is the smaller of three and the jobs not yet done: with 5 of 7 done, 2
  // remain. Only a count of exactly 1 takes the singular "file".
  struct Case {
    int32_t done;
    const char* status;
  } cases[] = {{0, "Downloading 3 files at once  (0 of 7 done)"},
               {5, "Downloading 2 files at once  (5 of 7 done)"},
               {6, "Downloading 1 file at once  (6 of 7 done)"},
               {7, "Downloading 0 files at once  (7 of 7 done)"}};
  for (const Case& c : cases) {
    DownloadPhase phase;
    make_phase(phase, std::vector<uint64_t>(7, 0));
    phase.jobs_done = c.done;
    download_progress(phase);
    EXPECT_EQ(shown().status, c.status);
  }
}

TEST_F(DownloadProgress, DetailAmountSpeedAndTimeLeft) {
  DownloadPhase phase;
  make_phase(phase, {32 * MIB, 16 * MIB});
  phase.job_bytes[0] = 10 * MIB;
  phase.job_bytes[1] = 2 * MIB + 3 * MIB / 8;
  phase.rate.speed = 2.0 * MIB;
  // Starting above the expected value shows that known sizes overwrite the progress, even
  // downwards: 12.375 of 48 MiB is 25.8 %, cut to 25.
  set_progress(50);
  download_progress(phase);
  Shown s = shown();
  // 35.6 MiB left at 2 MiB/s.
  EXPECT_EQ(s.detail, "12.4 / 48.0 MB   2.0 MB/s" + DOT + "17s left");
  EXPECT_EQ(s.progress, 25);
}

// A job resumed from 20 MiB an earlier run kept: the amount, the bar and the time left
// count the 28 MiB that are left, not the 48 MiB of the files.
TEST_F(DownloadProgress, AResumedJobCountsWhatIsLeft) {
  DownloadPhase phase;
  std::vector<DownloadJob> jobs = {
      DownloadJob{{.url_path = "/dat/x", .local_path = "x", .name = "x", .size = 32 * MIB}, "dat/x"},
      DownloadJob{{.url_path = "/dat/y", .local_path = "y", .name = "y", .size = 16 * MIB}, "dat/y"}};
  jobs[0].kept = 20 * MIB;
  start_download_phase(phase, jobs);
  phase.rate.sample_time = plat::tick_ms();
  phase.job_bytes[0] = 20 * MIB + 2 * MIB;  // the kept bytes are counted as the download starts
  phase.rate.speed = 2.0 * MIB;
  download_progress(phase);
  Shown s = shown();
  EXPECT_EQ(s.detail, "2.0 / 28.0 MB   2.0 MB/s" + DOT + "13s left");
  EXPECT_EQ(s.progress, 7);
  phase.job_bytes[0] = 32 * MIB;
  phase.job_bytes[1] = 16 * MIB;
  download_progress(phase);
  EXPECT_EQ(shown().progress, 100);
}

// Under --max-rate the detail line says so: the speed is the cap's, not the line's.
TEST_F(DownloadProgress, ACapIsNamed) {
  DownloadPhase phase;
  make_phase(phase, {4 * MIB});
  phase.rate_cap = 2 * MIB;
  phase.job_bytes[0] = MIB;
  phase.rate.speed = 2.0 * MIB;
  download_progress(phase);
  EXPECT_EQ(shown().detail, "1.0 / 4.0 MB   2.0 MB/s" + DOT + "1s left  \xC2\xB7  capped at 2.0 MB/s");
  phase.rate_cap = 16 * 1024;
  download_progress(phase);
  EXPECT_TRUE(shown().detail.ends_with("  \xC2\xB7  capped at 16 KB/s")) << shown().detail;
}

TEST_F(DownloadProgress, UnknownSizesShowOnlyBytesAndSpeed) {
  DownloadPhase phase;
  make_phase(phase, {0, 0});
  phase.job_bytes[1] = 3 * MIB;
  phase.rate.speed = 512 * 1024;
  // With no total there is no percentage to work out, so the progress set here has to survive the
  // call.
  set_progress(42);
  download_progress(phase);
  Shown s = shown();
  EXPECT_EQ(s.detail, "3.0 MB   512 KB/s");
  EXPECT_EQ(s.progress, 42);
}

TEST_F(DownloadProgress, MoreThanAnnouncedStopsAtTheTotal) {
  DownloadPhase phase;
  make_phase(phase, {4 * MIB});
  // Here 6 MiB arrived where 4 were announced: the amount is held at the total, the progress at
  // 100, and no time left is shown.
  phase.job_bytes[0] = 6 * MIB;
  phase.rate.speed = MIB;
  download_progress(phase);
  Shown s = shown();
  EXPECT_EQ(s.detail, "4.0 / 4.0 MB   1.0 MB/s");
  EXPECT_EQ(s.progress, 100);
}

TEST_F(DownloadProgress, NoSpeedYetShowsOnlyTheAmount) {
  DownloadPhase phase;
  make_phase(phase, {4 * MIB});
  download_progress(phase);
  EXPECT_EQ(shown().detail, "0.0 / 4.0 MB");
}

TEST_F(DownloadProgress, BytesGivenBackCountAsNoSpeed) {
  DownloadPhase phase;
  make_phase(phase, {40 * MIB});
  // The last sample saw 20 MiB a second ago; a failed download has given 10 MiB back.
  phase.rate.sample_time = plat::tick_ms() - 1000;
  phase.rate.sample_bytes = 20 * MIB;
  phase.job_bytes[0] = 10 * MIB;
  phase.job_arrived[0] = 10 * MIB;
  phase.rate.speed = 1.0 * MIB;
  download_progress(phase);
  // The drop of 10 MiB counts as a speed of 0, not a negative one, so only the 0.7 share kept from
  // the old 1 MiB/s remains.
  EXPECT_DOUBLE_EQ(phase.rate.speed, 0.7 * MIB);
  // The baseline follows the bytes down; left at 20 MiB, it would hide the next 10 MiB that
  // arrive.
  EXPECT_EQ(phase.rate.sample_bytes, 10 * MIB);

  // From nothing, the first sample is taken unchanged.
  DownloadPhase fresh;
  make_phase(fresh, {40 * MIB});
  fresh.rate.sample_time = plat::tick_ms() - 500;
  fresh.job_bytes[0] = 4 * MIB;
  fresh.job_arrived[0] = 4 * MIB;
  download_progress(fresh);
  EXPECT_GT(fresh.rate.speed, 0.0);
  // At least 500 ms have passed for 4 MiB, so 8 MiB/s is the upper bound; a slow machine only
  // lowers the figure, hence a range and not an exact value.
  EXPECT_LE(fresh.rate.speed, 8.0 * MIB);
}

// A phase with patches: the network's bytes and the reading of old copies are counted
// apart, and the time left is what is still to fetch plus the reading still to do.
TEST(PhaseFiguresText, FetchedAndReadNotFileSizes) {
  struct Case {
    const char* what;
    PhaseFigures f;
    std::string detail;
    int32_t percent;
  } cases[] = {
      {"plain downloads", {true, 13002342, 50331648 - 13002342, false, 0, 0, 2.0 * MIB, 0},
       "12.4 / 48.0 MB   2.0 MB/s" + DOT + "17s left", 25},
      // The matching pass: the file may come whole, so its size is a ceiling.
      {"old copy being read", {true, 0, 32 * MIB, true, 20 * MIB, 12 * MIB, 2.0 * MIB, 100.0 * MIB},
       "0.0 / at most 32.0 MB  \xC2\xB7  old copy 20.0 / 32.0 MB read   2.0 MB/s" + DOT + "16s left", 31},
      // The reading not timed yet: it is guessed at the network's speed, the slower.
      {"reading not yet timed", {true, 0, 32 * MIB, true, 0, 32 * MIB, 2.0 * MIB, 0},
       "0.0 / at most 32.0 MB  \xC2\xB7  old copy 0.0 / 32.0 MB read   2.0 MB/s" + DOT + "32s left", 0},
      // Planned: 3 MB to fetch of a 32 MB file, the rest copied from the old copy.
      {"planned patch", {true, 1 * MIB, 2 * MIB, false, 40 * MIB, 10 * MIB, 1.0 * MIB, 50.0 * MIB},
       "1.0 / 3.0 MB  \xC2\xB7  old copy 40.0 / 50.0 MB read   1.0 MB/s" + DOT + "2s left", 77},
      {"only copying left", {true, 3 * MIB, 0, false, 24 * MIB, 8 * MIB, 0, 4.0 * MIB},
       "3.0 / 3.0 MB  \xC2\xB7  old copy 24.0 / 32.0 MB read   ~2s left", 77},
      {"no speed yet", {true, 0, 32 * MIB, true, 0, 32 * MIB, 0, 0},
       "0.0 / at most 32.0 MB  \xC2\xB7  old copy 0.0 / 32.0 MB read", 0},
      // Once its reading is done, the line no longer speaks of it.
      {"all done", {true, 4 * MIB, 0, false, 64 * MIB, 0, 1.0 * MIB, 9.0 * MIB}, "4.0 / 4.0 MB   1.0 MB/s", 100},
      {"sizes unknown", {false, 3 * MIB, 0, false, 0, 0, 512 * 1024, 0}, "3.0 MB   512 KB/s", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phase_detail_line(c.f), c.detail) << c.what;
    EXPECT_EQ(phase_percent(c.f), c.percent) << c.what;
  }
  EXPECT_EQ(phase_status_line(3, 2, 7, 1), "Reading 1 old copy, downloading 2  (2 of 7 done)");
  EXPECT_EQ(phase_status_line(2, 0, 2, 2), "Reading 2 old copies  (0 of 2 done)");
}

// A patch job through its steps, as the phase reads it from its counters: the pass over
// the old copy, the plan (what the window, the console and the JSON stream promise then
// is the bytes to fetch), and a patch given up (the rest comes over the network).
TEST_F(DownloadProgress, PatchJobFromReadingToPlan) {
  DownloadPhase phase;
  make_phase(phase, {32 * MIB});
  phase.job_may_patch[0] = 1;
  PatchWork& work = phase.job_work[0];
  work.to_read = 32 * MIB;
  work.read = 8 * MIB;
  work.reading = true;
  download_progress(phase);
  Shown s = shown();
  EXPECT_EQ(s.status, "Reading 1 old copy  (0 of 1 done)");
  EXPECT_EQ(s.detail, "0.0 / at most 32.0 MB  \xC2\xB7  old copy 8.0 / 32.0 MB read");
  EXPECT_EQ(s.progress, 12);

  // Planned: 30 MiB to copy, 10 of them done, 1 MiB fetched; 1 MiB still to fetch. The
  // pass took 4 s: the copying left is timed at its 8 MiB/s, whatever the waits for the
  // network between the copied pieces: 1 s of fetching and 2.5 s of copying.
  work.reading = false;
  work.read = 32 * MIB;
  work.read_start_ms = 1;
  work.read_ms = 4000;
  work.to_copy = 30 * MIB;
  work.copied = 10 * MIB;
  work.planned = true;
  phase.job_bytes[0] = 11 * MIB;
  phase.rate.speed = 1.0 * MIB;
  download_progress(phase);
  s = shown();
  EXPECT_EQ(s.status, "Downloading 1 file at once  (0 of 1 done)");
  EXPECT_EQ(s.detail, "1.0 / 2.0 MB  \xC2\xB7  old copy 42.0 / 62.0 MB read   1.0 MB/s" + DOT + "3s left");
  EXPECT_EQ(s.progress, 67);
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    EXPECT_EQ(shared_state.counts.bytes_done, 1 * MIB);
    EXPECT_EQ(shared_state.counts.bytes_total, 2 * MIB);
  }

  // Given up: what the file lacks is fetched.
  work.whole = true;
  phase.rate.speed = 0;
  download_progress(phase);
  EXPECT_EQ(shown().detail, "1.0 / 22.0 MB");

  // Put in place: counted at its size, the copied bytes still not downloaded ones.
  phase.job_bytes[0].exchange(32 * MIB);
  phase.jobs_done = 1;
  download_progress(phase);
  EXPECT_EQ(shown().detail, "22.0 / 22.0 MB");
  EXPECT_EQ(shown().progress, 100);
}

}  // namespace

namespace {

// The repair's lines read like a download's, with the files and bytes checked.
TEST(RepairTexts, StatusDetailAndSummary) {
  EXPECT_EQ(repair_status_line(12, 200), "Checking every file  (12 of 200 done)");
  EXPECT_EQ(repair_status_line(1, 1), "Checking every file  (1 of 1 done)");
  // In the first row 1708 MiB remain at 700 MiB/s, about 2.4 s, cut to "2s left".
  struct Detail {
    uint64_t hashed, total;
    double speed;
    std::string line;
  } details[] = {
      {340 * MIB, 2048 * MIB, 700.0 * MIB, "340.0 / 2048.0 MB checked   700.0 MB/s" + DOT + "2s left"},
      {0, 2048 * MIB, 0, "0.0 / 2048.0 MB checked"},
      // A file that grew while it was hashed: the amount stops at the total, no time left.
      {2100 * MIB, 2048 * MIB, 700.0 * MIB, "2048.0 / 2048.0 MB checked   700.0 MB/s"},
      {5 * MIB, 0, 0, "5.0 MB checked"},
  };
  for (const Detail& d : details) EXPECT_EQ(repair_detail_line(d.hashed, d.total, d.speed), d.line) << d.hashed;
  struct Summary {
    uint64_t repaired, failed;
    const char* line;
  } summaries[] = {
      {0, 0, "Repair: every file matches the server"},
      {1, 0, "Repair: 1 file repaired"},
      {3, 0, "Repair: 3 files repaired"},
      {1, 2, "Repair: 1 file repaired, 2 could not be"},
      {0, 1, "Repair: 0 files repaired, 1 could not be"},
  };
  // The failures are named only when there are some, and then the repaired count stays in the line
  // even at 0.
  for (const Summary& s : summaries) EXPECT_EQ(repair_summary_line(s.repaired, s.failed), s.line);
}

}  // namespace
