#include "engine/download_phase.h"

#include <algorithm>

#include "core/log.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "engine/block_list.h"
#include "engine/download.h"
#include "engine/file_list.h"
#include "engine/md5_cache.h"
#include "engine/progress_text.h"
#include "engine/worker_pool.h"
#include "plat/executable.h"
#include "plat/files.h"
#include "plat/http.h"
#include "plat/time.h"

namespace engine {

bool may_be_patched(const DownloadJob& job) {
  return !job.is_client && job.request.size >= engine::PATCH_MIN_FILE_SIZE && !job.request.expected_md5.empty() &&
         plat::file_exists(job.request.local_path);
}

uint64_t kept_download_bytes(const DownloadJob& job) {
  plat::Result<plat::FileFacts> facts = plat::file_info(job.request.local_path + ".tmp");
  if (!facts) return 0;
  // A .tmp as long as the file or longer is checked whole, and fetched again if it differs.
  return facts->size < job.request.size ? facts->size : 0;
}

void start_download_phase(DownloadPhase& phase, const std::vector<DownloadJob>& jobs) {
  phase.job_bytes = std::vector<std::atomic<uint64_t>>(jobs.size());
  phase.job_arrived = std::vector<std::atomic<uint64_t>>(jobs.size());
  phase.job_ok.assign(jobs.size(), 0);
  phase.job_patch.assign(jobs.size(), PatchReport());
  phase.jobs_done = 0;
  phase.total_files = jobs.size();
  phase.total_bytes = 0;
  phase.job_kept.clear();
  for (const DownloadJob& job : jobs) {
    phase.total_bytes += job.request.size - std::min(job.kept, job.request.size);
    phase.job_kept.push_back(std::min(job.kept, job.request.size));
  }
  restart_speed(phase.rate, plat::tick_ms(), 0);
}

namespace {

// The file's own checksum text, asked for once: the manifest may be older than the file.
std::string own_checksum(plat::Session& session, const std::string& url_path) {
  std::string text;
  if (plat::fetch_once(session, url_path + ".md5", text).net != plat::Net::Ok) return std::string();
  std::string md5 = first_token_lower(text);
  return usable_md5(md5) ? md5 : std::string();
}

// A job ends when its file is in place (on the committer's thread) or has failed.
void finish_job(const core::RunContext& context, Md5Cache& cache, const DownloadJob& job, DownloadPhase& phase,
                uint64_t index, bool ok, const std::string& md5) {
  if (ok) {
    phase.job_ok[index] = 1;
    // Counts the file at its announced size, also when it came from an earlier run.
    if (job.request.size != 0) phase.job_bytes[index].exchange(job.request.size);
    // A downloaded file is plain data; the game must stay startable where that needs a permission.
    if (job.is_client) plat::make_executable_like(job.request.local_path, context.updater_path);
    store_md5(cache, job.cache_key, job.request.local_path, md5);
    const PatchReport& patch = phase.job_patch[index];
    if (patch.patched)
      core::log_line(patched_line(job.request.name, patch.fetched, job.request.size), core::FeedColor::Good);
    else
      core::log_line("  " + job.request.name + (job.is_client ? " updated!" : " downloaded"), core::FeedColor::Good);
  } else if (!context.stop.stop_requested()) {
    core::log_line("  " + job.request.name + " FAILED", core::FeedColor::Bad);
  }
  phase.jobs_done.fetch_add(1);
}

}  // namespace

void download_task(plat::Session& session, const core::RunContext& context, Md5Cache& cache,
                   const std::vector<DownloadJob>& jobs, DownloadPhase& phase, uint64_t index) {
  const DownloadJob& job = jobs[index];
  DownloadRequest request = job.request;
  request.counter = &phase.job_bytes[index];
  request.arrived = &phase.job_arrived[index];
  if (job.md5_from_manifest) request.second_digest = [&session, url = job.request.url_path] { return own_checksum(session, url); };
  request.commit = &phase.commit;
  // The game's executable always comes whole, as every executable does.
  if (!job.is_client) request.patch = &phase.job_patch[index];
  request.committed = [&context, &cache, &job, &phase, index](bool ok, const std::string& md5) {
    finish_job(context, cache, job, phase, index, ok, md5);
  };
  if (!download_file(session, context, request)) finish_job(context, cache, job, phase, index, false, std::string());
}

void finish_download_phase(DownloadPhase& phase) {
  close_group_commit(phase.commit);
  download_progress(phase);
}

void download_progress(DownloadPhase& phase) {
  uint64_t sum = 0;
  uint64_t arrived = 0;
  for (size_t i = 0; i < phase.job_bytes.size(); ++i) {
    // A resumed job counts from the bytes it kept; what is left is counted from 0.
    const uint64_t bytes = phase.job_bytes[i].load();
    const uint64_t kept = i < phase.job_kept.size() ? phase.job_kept[i] : 0;
    sum += bytes > kept ? bytes - kept : 0;
    arrived += phase.job_arrived[i].load();
  }

  uint64_t now = plat::tick_ms();
  sample_speed(phase.rate, now, arrived);

  uint64_t done = static_cast<uint64_t>(std::max<int32_t>(phase.jobs_done.load(), 0));
  uint64_t left_files = phase.total_files > done ? phase.total_files - done : 0;
  uint64_t at_once = std::min(left_files, MAX_WORKERS);
  core::set_status(phase_status_line(at_once, done, phase.total_files));

  uint64_t total = phase.total_bytes;
  uint64_t shown = std::min(total, sum);
  core::set_counts(core::RunCounts{"downloading", done, phase.total_files, shown, total, phase.rate.speed});
  core::set_detail(phase_detail_line(sum, total, phase.rate.speed, phase.rate_cap));
  if (total != 0) core::set_progress(static_cast<int32_t>(shown * 100 / total));
}

}  // namespace engine
