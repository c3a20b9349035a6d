#pragma once
// The download phase of a run: its jobs on the worker pool and their progress.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"
#include "engine/download.h"
#include "engine/group_commit.h"
#include "engine/md5_cache.h"
#include "engine/progress_text.h"
#include "engine/speed_estimate.h"
#include "plat/http.h"

namespace engine {

// The download phase of a run: one job per changed file, run on the worker pool, and
// the status and detail lines that follow them all.
struct DownloadJob {
  // The file itself; the phase adds its counters, its commit and the second digest.
  DownloadRequest request;
  std::string cache_key;
  bool is_client = false;
  // The digest came from the release's checksum manifest; the file's own checksum text
  // is the second opinion when the body does not match it.
  bool md5_from_manifest = false;
  // Bytes an earlier run left in the file's partial .tmp, which a resume does not fetch
  // again: the run's totals count what is left.
  uint64_t kept = 0;
};

// The bytes of job's partial download left by an earlier run (its .tmp, when shorter
// than the file); 0 when there is none.
uint64_t kept_download_bytes(const DownloadJob& job);

// Shared by the download tasks and the progress display of one download phase.
struct DownloadPhase {
  std::vector<std::atomic<uint64_t>> job_bytes;
  // Of job_bytes, those that came over the network in this run: the speed follows these
  // alone, as a leftover of an earlier run or a file counted at its announced size is
  // done but took no time now.
  std::vector<std::atomic<uint64_t>> job_arrived;
  std::vector<uint8_t> job_ok;
  // How each data file's download went: patched or not, and what it fetched.
  std::vector<PatchReport> job_patch;
  // Each data file's patch as it goes: its reading of the old copy, its plan.
  std::vector<PatchWork> job_work;
  // Whether each job may come as a patch (counted "at most" until its plan is known).
  std::vector<uint8_t> job_may_patch;
  std::vector<uint64_t> job_size;
  std::atomic<int32_t> jobs_done{0};
  SpeedEstimate rate = PHASE_SPEED;
  uint64_t total_files = 0;
  uint64_t total_bytes = 0;  // what is left to fetch: the jobs' sizes less what they kept
  // Each job's kept bytes, which its counter counts from the start but this run did not fetch.
  std::vector<uint64_t> job_kept;
  uint64_t rate_cap = 0;  // --max-rate, for the detail line
  // Puts the verified files in place in batches; a job is done once its file is.
  GroupCommit commit;
};

// The job's file may come as a patch: a data file of the patch size whose old copy is
// there (whether the server has its block list is learnt only when it downloads).
bool may_be_patched(const DownloadJob& job);

// Sizes the per-job state for jobs and takes the first speed sample time now.
void start_download_phase(DownloadPhase& phase, const std::vector<DownloadJob>& jobs);
// Downloads jobs[index] over session into context's game folder and records its digest in cache.
void download_task(plat::Session& session, const core::RunContext& context, Md5Cache& cache,
                   const std::vector<DownloadJob>& jobs, DownloadPhase& phase, uint64_t index);
// After the tasks: commits the files still waiting, then shows the final figures.
void finish_download_phase(DownloadPhase& phase);
void download_progress(DownloadPhase& phase);
// The phase's figures at now: fetched and to fetch, read and to read, the reading's speed
// (the network's is not filled in).
PhaseFigures phase_figures(const DownloadPhase& phase, uint64_t now);

}  // namespace engine
