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
  phase.job_work = std::vector<PatchWork>(jobs.size());
  phase.job_may_patch.clear();
  phase.job_size.clear();
  for (const DownloadJob& job : jobs) {
    phase.job_may_patch.push_back(may_be_patched(job) ? 1 : 0);
    phase.job_size.push_back(job.request.size);
  }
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
  // A failed fetch and an unusable text both give an empty string, which leaves the checksum
  // mismatch standing.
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
  if (!job.is_client) {
    request.patch = &phase.job_patch[index];
    request.work = &phase.job_work[index];
  }
  request.committed = [&context, &cache, &job, &phase, index](bool ok, const std::string& md5) {
    finish_job(context, cache, job, phase, index, ok, md5);
  };
  if (!download_file(session, context, request)) finish_job(context, cache, job, phase, index, false, std::string());
}

void finish_download_phase(DownloadPhase& phase) {
  close_group_commit(phase.commit);
  download_progress(phase);
}

PhaseFigures phase_figures(const DownloadPhase& phase, uint64_t now) {
  PhaseFigures f;
  // The reading is timed over the matching passes alone, finished or going on.
  uint64_t timed_bytes = 0, timed_ms = 0;
  f.sizes_known = phase.total_bytes != 0;
  for (size_t i = 0; i < phase.job_bytes.size(); ++i) {
    const PatchWork& work = phase.job_work[i];
    const uint64_t size = phase.job_size[i];
    const uint64_t copied = work.copied.load();
    // A file counts at most its size, also when more came than was announced.
    uint64_t in_file = phase.job_bytes[i].load();
    if (size != 0) in_file = std::min(in_file, size);
    const uint64_t missing = size - in_file;
    // A resumed job counts from the bytes it kept, which this run did not fetch; the
    // bytes copied from the old copy were not fetched either.
    const uint64_t kept = i < phase.job_kept.size() ? phase.job_kept[i] : 0;
    f.downloaded += in_file - std::min(in_file, kept + copied);
    const uint64_t to_read = work.to_read.load();
    const uint64_t read = std::min(work.read.load(), to_read);
    f.local_done += read + copied;
    const uint64_t started = work.read_start_ms.load();
    const uint64_t took = work.read_ms.load();
    if (started != 0 && read > 0) {
      timed_bytes += read;
      timed_ms += took != 0 ? took : std::max<uint64_t>(now - started, 1);
    }
    const bool planned = work.planned.load() && !work.whole.load();
    if (planned) {
      // What the file still lacks is copied from the old copy or fetched.
      const uint64_t copy_left = work.to_copy.load() - std::min(work.to_copy.load(), copied);
      f.local_left += std::min(copy_left, missing);
      f.fetch_left += missing - std::min(copy_left, missing);
      continue;
    }
    f.fetch_left += missing;
    // A file already whole (an earlier run's leftover) has nothing left to read either.
    if (missing > 0 && phase.job_may_patch[i] && !work.whole.load()) {
      f.fetch_at_most = true;
      f.local_left += to_read - read;
    }
  }
  if (timed_ms != 0) f.local_speed = static_cast<double>(timed_bytes) * 1000.0 / static_cast<double>(timed_ms);
  return f;
}

void download_progress(DownloadPhase& phase) {
  uint64_t arrived = 0;
  uint64_t reading = 0;
  for (size_t i = 0; i < phase.job_bytes.size(); ++i) {
    arrived += phase.job_arrived[i].load();
    if (phase.job_work[i].reading.load()) reading += 1;
  }
  uint64_t now = plat::tick_ms();
  PhaseFigures figures = phase_figures(phase, now);
  sample_speed(phase.rate, now, arrived);
  figures.net_speed = phase.rate.speed;

  uint64_t done = static_cast<uint64_t>(std::max<int32_t>(phase.jobs_done.load(), 0));
  uint64_t left_files = phase.total_files > done ? phase.total_files - done : 0;
  uint64_t at_once = std::min(left_files, MAX_WORKERS);
  core::set_status(phase_status_line(at_once, done, phase.total_files, reading));

  const uint64_t to_fetch = figures.sizes_known ? figures.downloaded + figures.fetch_left : 0;
  core::set_counts(core::RunCounts{"downloading", done, phase.total_files, figures.downloaded, to_fetch,
                                   phase.rate.speed, phase_seconds_left(figures)});
  figures.cap = phase.rate_cap;
  core::set_detail(phase_detail_line(figures));
  int32_t percent = phase_percent(figures);
  if (percent >= 0) core::set_progress(percent);
}

}  // namespace engine
