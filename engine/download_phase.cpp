#include "engine/download_phase.h"

#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "engine/download.h"
#include "engine/md5_cache.h"
#include "engine/progress_text.h"
#include "engine/worker_pool.h"
#include "plat/executable.h"
#include "plat/time.h"

void start_download_phase(DownloadPhase& phase, const std::vector<DownloadJob>& jobs) {
  phase.job_bytes = std::vector<std::atomic<uint64_t>>(jobs.size());
  phase.job_ok.assign(jobs.size(), 0);
  phase.jobs_done = 0;
  phase.total_files = jobs.size();
  phase.total_bytes = 0;
  for (const DownloadJob& job : jobs) phase.total_bytes += job.size;
  restart_speed(phase.rate, plat::tick_ms(), 0);
}

void download_task(const std::vector<DownloadJob>& jobs, DownloadPhase& phase, uint64_t index) {
  const DownloadJob& job = jobs[index];
  std::atomic<uint64_t>& counter = phase.job_bytes[index];
  if (download_file(job.url_path, job.local_path, job.expected_md5, job.name, &counter, job.size,
                    job.expected_sha256)) {
    phase.job_ok[index] = 1;
    // Counts the file at its announced size, also when it came from an earlier run.
    if (job.size != 0) counter.exchange(job.size);
    // A downloaded file is plain data; the game must stay startable where that needs a permission.
    if (job.is_client) plat::make_executable_like(job.local_path, updater_path);
    store_md5(job.cache_key, job.local_path, job.expected_md5);
    log_line("  " + job.name + (job.is_client ? " updated!" : " downloaded"), Good);
  } else if (!cancel_requested) {
    log_line("  " + job.name + " FAILED", Bad);
  }
  phase.jobs_done.fetch_add(1);
}

void download_progress(DownloadPhase& phase) {
  uint64_t sum = 0;
  for (const std::atomic<uint64_t>& bytes : phase.job_bytes) sum += bytes.load();

  uint64_t now = plat::tick_ms();
  sample_speed(phase.rate, now, sum);

  uint64_t done = static_cast<uint64_t>(std::max<int32_t>(phase.jobs_done.load(), 0));
  uint64_t left_files = phase.total_files > done ? phase.total_files - done : 0;
  uint64_t at_once = std::min(left_files, MAX_WORKERS);
  set_status(phase_status_line(at_once, done, phase.total_files));

  uint64_t total = phase.total_bytes;
  uint64_t shown = std::min(total, sum);
  set_detail(phase_detail_line(sum, total, phase.rate.speed));
  if (total != 0) set_progress(static_cast<int32_t>(shown * 100 / total));
}
