#pragma once
// The texts of download progress (pure functions of their figures).
#include <cstdint>
#include <string>

namespace engine {

// The texts of download progress: the detail line of a single download and the status
// and detail lines of a download phase are built here from the same pieces.

// Bytes in the megabytes of every text ("%.1f MB"): bytes / 1,048,576.
double megabytes(uint64_t bytes);

// "1.5 MB/s", "512 KB/s", "900 B/s"; empty when there is no speed yet.
std::string speed_text(double bytes_per_second);
// "2h 2m", "1m 0s", "59s"; empty for a negative or unknown time.
std::string time_left_text(double seconds);

// The detail line of a download followed on its own (no phase around it):
// "name  3.0 / 8.0 MB  (1.5 MB/s  ·  ~3s left)".
std::string file_progress_line(const std::string& name, uint64_t written, uint64_t total, double speed);

// "Downloading 3 files at once  (2 of 7 done)"; while old copies are read to patch them,
// "Reading 1 old copy, downloading 2  (2 of 7 done)" (of the 3 at once).
std::string phase_status_line(uint64_t at_once, uint64_t done, uint64_t total_files, uint64_t reading = 0);

// Where a download phase stands. A patched file costs what it fetches plus the reading
// of its old copy (the matching pass, then the blocks copied from it), so the figures
// keep the network's bytes and that local work apart instead of counting file sizes.
struct PhaseFigures {
  bool sizes_known = true;
  // Bytes in the files that did not come from an old copy, and bytes still to fetch.
  uint64_t downloaded = 0;
  uint64_t fetch_left = 0;
  // A file that may come as a patch counts whole until its plan is known.
  bool fetch_at_most = false;
  // Bytes of old copies read, and still to read.
  uint64_t local_done = 0;
  uint64_t local_left = 0;
  double net_speed = 0;
  double local_speed = 0;
  uint64_t cap = 0;  // --max-rate in bytes per second, 0: none
};

// What is still to fetch at the network's speed plus the local work left at its own
// (at the network's, which is the slower, until the reading has been timed); negative
// while unknown. Pessimistic where both go on at once on different connections.
double phase_seconds_left(const PhaseFigures& figures);
// The bar: work done of all the work, fetching and reading alike; -1 while unknown.
int32_t phase_percent(const PhaseFigures& figures);
// The detail line of a phase: "12.4 / 48.0 MB   2.0 MB/s  ·  ~17s left"; "at most" while
// a file may still come as a patch; the old copies' reading while it goes on:
// "1.0 / at most 48.0 MB  ·  old copy 20.0 / 32.0 MB read   2.0 MB/s  ·  ~17s left".
// Under a bandwidth cap the line ends "  ·  capped at 2.0 MB/s", so that a slow download
// is not taken for a slow line.
std::string phase_detail_line(const PhaseFigures& figures);
// The time left of a plain count of bytes at speed (negative while unknown).
double seconds_left(uint64_t done, uint64_t total, double speed);

// The texts of a repair (--verify), which hashes every listed file from disk.
// "Repair: every file is checked against the server, whatever the checksum cache says".
std::string repair_start_line();
// "Checking every file  (12 of 200 done)".
std::string repair_status_line(uint64_t done, uint64_t total_files);
// "340.0 / 2048.0 MB checked   700.0 MB/s  ·  ~3s left"; the amount stops at the total.
std::string repair_detail_line(uint64_t hashed, uint64_t total, double speed);
// "Repair: 3 files repaired", "Repair: 1 file repaired, 2 could not be",
// "Repair: every file matches the server".
std::string repair_summary_line(uint64_t repaired, uint64_t failed);

// The feed's line for a file built from its old copy: "  <name> patched (<fetched> of
// <size> MB downloaded)".
std::string patched_line(const std::string& name, uint64_t fetched, uint64_t size);

}  // namespace engine
