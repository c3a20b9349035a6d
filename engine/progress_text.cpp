#include "engine/progress_text.h"

#include <algorithm>
#include <cmath>

#include "core/strings.h"

namespace engine {

namespace {

constexpr double BYTES_PER_MB = 1048576.0;
constexpr const char* RATE_SEPARATOR = "  \xC2\xB7  ~";

// "3.0 / 8.0 MB" with a known total, else "3.0 MB".
std::string amount_text(uint64_t done, uint64_t total) {
  if (total == 0) return core::string_printf("%.1f MB", megabytes(done));
  return core::string_printf("%.1f / %.1f MB", megabytes(done), megabytes(total));
}

// The speed, and the time left when bytes_left is known and there is a speed to divide by.
std::string rate_text(double speed, bool left_known, uint64_t bytes_left) {
  std::string rate = speed_text(speed);
  if (left_known && speed > 0)
    rate += RATE_SEPARATOR + time_left_text(static_cast<double>(bytes_left) / speed) + " left";
  return rate;
}

const char* plural(uint64_t n) { return n == 1 ? "" : "s"; }

// A phase's amount (stopping at a known total) with what follows it, then its speed and
// time left: "12.4 / 48.0 MB<after>   2.0 MB/s  ·  ~17s left".
std::string counted_line(uint64_t counted, uint64_t total, double speed, const char* after) {
  bool known = total != 0;
  std::string line = amount_text(known ? std::min(total, counted) : counted, total) + after;
  // At or past the total the time left is dropped, not shown as 0s. The min is still needed then:
  // the subtraction runs for every known total and would wrap if counted were larger.
  std::string rate = rate_text(speed, known && counted < total, known ? total - std::min(total, counted) : 0);
  if (!rate.empty()) line += "   " + rate;
  return line;
}

}  // namespace

double megabytes(uint64_t bytes) { return static_cast<double>(bytes) / BYTES_PER_MB; }

std::string speed_text(double bps) {
  if (!(bps > 0)) return std::string();
  if (bps >= BYTES_PER_MB) return core::string_printf("%.1f MB/s", bps / BYTES_PER_MB);
  if (bps >= 1024) return core::string_printf("%.0f KB/s", bps / 1024);
  return core::string_printf("%.0f B/s", bps);
}

std::string time_left_text(double seconds) {
  if (std::isnan(seconds) || seconds < 0) return std::string();
  // Keeps the conversion defined for absurd estimates from a near-zero speed.
  long long s = static_cast<long long>(std::min(seconds, 9.0e18));
  if (s >= 3600) return core::string_printf("%lldh %lldm", s / 3600, (s % 3600) / 60);
  if (s >= 60) return core::string_printf("%lldm %llds", s / 60, s % 60);
  return core::string_printf("%llds", s);
}

std::string file_progress_line(const std::string& name, uint64_t written, uint64_t total, double speed) {
  bool known = total != 0;
  std::string line = name + "  " + amount_text(written, total);
  // A finished file still shows its time left, as "0s".
  std::string rate = rate_text(speed, known, written >= total ? 0 : total - written);
  if (!rate.empty()) line += "  (" + rate + ")";
  return line;
}

std::string phase_status_line(uint64_t at_once, uint64_t done, uint64_t total_files, uint64_t reading) {
  const std::string count = core::string_printf("  (%zu of %zu done)", static_cast<size_t>(done),
                                                static_cast<size_t>(total_files));
  if (reading == 0)
    return core::string_printf("Downloading %zu file%s at once", static_cast<size_t>(at_once), plural(at_once)) + count;
  // Short enough for the window's status line: the old copies first, as they come first.
  std::string line = core::string_printf("Reading %zu old cop%s", static_cast<size_t>(reading), reading == 1 ? "y" : "ies");
  if (at_once > reading) line += core::string_printf(", downloading %zu", static_cast<size_t>(at_once - reading));
  return line + count;
}

double seconds_left(uint64_t done, uint64_t total, double speed) {
  if (total == 0 || done > total || !(speed > 0)) return -1;
  return static_cast<double>(total - done) / speed;
}

double phase_seconds_left(const PhaseFigures& f) {
  if (!f.sizes_known) return -1;
  double fetching = 0;
  if (f.fetch_left > 0) {
    if (!(f.net_speed > 0)) return -1;
    fetching = static_cast<double>(f.fetch_left) / f.net_speed;
  }
  double reading = 0;
  if (f.local_left > 0) {
    double speed = f.local_speed > 0 ? f.local_speed : f.net_speed;
    if (!(speed > 0)) return -1;
    reading = static_cast<double>(f.local_left) / speed;
  }
  return fetching + reading;
}

int32_t phase_percent(const PhaseFigures& f) {
  uint64_t done = f.downloaded + f.local_done;
  uint64_t all = done + f.fetch_left + f.local_left;
  if (!f.sizes_known || all == 0) return -1;
  return static_cast<int32_t>(static_cast<double>(done) * 100.0 / static_cast<double>(all));
}

std::string phase_detail_line(const PhaseFigures& f) {
  std::string line;
  if (!f.sizes_known) {
    line = amount_text(f.downloaded, 0);
  } else {
    line = core::string_printf("%.1f / %s%.1f MB", megabytes(f.downloaded), f.fetch_at_most ? "at most " : "",
                               megabytes(f.downloaded + f.fetch_left));
  }
  if (f.local_left > 0)
    line += core::string_printf("  \xC2\xB7  old copy %.1f / %.1f MB read", megabytes(f.local_done),
                                megabytes(f.local_done + f.local_left));
  std::string rate = speed_text(f.net_speed);
  double left = phase_seconds_left(f);
  // Without a network speed (nothing left to fetch) the reading alone is timed.
  if (f.fetch_left + f.local_left > 0 && left >= 0)
    rate += (rate.empty() ? std::string("~") : std::string(RATE_SEPARATOR)) + time_left_text(left) + " left";
  if (!rate.empty()) line += "   " + rate;
  if (f.cap != 0) line += "  \xC2\xB7  capped at " + speed_text(static_cast<double>(f.cap));
  return line;
}

std::string repair_start_line() {
  return "Repair: every file is checked against the server, whatever the checksum cache says";
}

std::string repair_status_line(uint64_t done, uint64_t total_files) {
  return core::string_printf("Checking every file  (%zu of %zu done)", static_cast<size_t>(done),
                       static_cast<size_t>(total_files));
}

std::string repair_detail_line(uint64_t hashed, uint64_t total, double speed) {
  return counted_line(hashed, total, speed, " checked");
}

std::string repair_summary_line(uint64_t repaired, uint64_t failed) {
  if (repaired == 0 && failed == 0) return "Repair: every file matches the server";
  std::string line = core::string_printf("Repair: %zu file%s repaired", static_cast<size_t>(repaired), plural(repaired));
  if (failed > 0) line += core::string_printf(", %zu could not be", static_cast<size_t>(failed));
  return line;
}

std::string patched_line(const std::string& name, uint64_t fetched, uint64_t size) {
  return core::string_printf("  %s patched (%.1f of %.1f MB downloaded)", name.c_str(), megabytes(fetched),
                             megabytes(size));
}

}  // namespace engine
