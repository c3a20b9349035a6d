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

// "Downloading 3 files at once  (2 of 7 done)".
std::string phase_status_line(uint64_t at_once, uint64_t done, uint64_t total_files);
// The detail line of a phase: "12.4 / 48.0 MB   2.0 MB/s  ·  ~17s left". The amount
// stops at the announced total. Under a bandwidth cap (bytes per second, 0: none) the
// line ends "  ·  capped at 2.0 MB/s", so that a slow download is not taken for a slow
// line.
std::string phase_detail_line(uint64_t received, uint64_t total, double speed, uint64_t cap = 0);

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
