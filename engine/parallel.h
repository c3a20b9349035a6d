#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint64_t MAX_WORKERS = 3;

// Runs task(0) .. task(count - 1) on up to MAX_WORKERS threads, each with its own open
// session installed as its current_session; indexes start in ascending order. progress
// (may be empty) is called every 100 ms while tasks run and once after the joins.
void run_parallel(uint64_t count, const std::function<void(uint64_t)>& task,
                  const std::function<void()>& progress);

struct DownloadJob {
  std::string url_path;
  std::string local_path;
  std::string expected_md5;
  std::string name;
  std::string cache_key;
  uint64_t size = 0;
  bool is_client = false;
};

// Shared by the download tasks and the progress display of one download phase.
struct DownloadPhase {
  std::vector<std::atomic<uint64_t>> job_bytes;
  std::vector<uint8_t> job_ok;
  std::atomic<int32_t> jobs_done{0};
  uint64_t sample_time = 0;
  uint64_t sample_bytes = 0;
  double speed = 0;
  uint64_t total_files = 0;
  uint64_t total_bytes = 0;
};

// Sizes the per-job state for jobs and takes the first speed sample time now.
void start_download_phase(DownloadPhase& phase, const std::vector<DownloadJob>& jobs);
void download_task(const std::vector<DownloadJob>& jobs, DownloadPhase& phase, uint64_t index);
void download_progress(DownloadPhase& phase);
