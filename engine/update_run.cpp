#include "engine/pause.h"
#include "engine/update_run.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "core/strings.h"
#include "engine/checksum_manifest_fetch.h"
#include "engine/download_phase.h"
#include "engine/file_list.h"
#include "engine/leftovers.h"
#include "engine/local_check.h"
#include "engine/md5_cache.h"
#include "engine/md5_text.h"
#include "engine/path_rules.h"
#include "engine/progress_text.h"
#include "engine/release_check.h"
#include "engine/release_notes.h"
#include "engine/removed_files.h"
#include "engine/release_keys.h"
#include "engine/repair_check.h"
#include "engine/replace_file.h"
#include "engine/self_update.h"
#include "engine/worker_pool.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "plat/http.h"
#include "plat/process.h"
#include "plat/time.h"
#include "plat/tls.h"

namespace engine {

namespace {

// What the player or the operator can do after a failed run.
std::string try_again_line(const core::RunContext& context) {
  if (context.windowless) return std::string("Run ") + core::UPDATER_EXE_NAME + " again to try again.";
  return "Press Check for Updates to try again.";
}

const char* plural(int64_t n) { return n == 1 ? "" : "s"; }

struct Run {
  Run(const core::RunContext& run_context, Md5Cache& run_cache) : context(run_context), cache(run_cache) {}
  const core::RunContext& context;
  Md5Cache& cache;
  int32_t problems = 0;
  int32_t kept = 0;
  bool exe_needs_update = false;
  std::string exe_md5;
  uint64_t exe_size = 0;
  std::vector<DownloadJob> jobs;
  // The verified release of a build with keys and what is kept of its data files; null
  // without keys.
  const SignedRelease* release = nullptr;
  const ReleaseIndex* index = nullptr;
  // Jobs that ended in place and jobs that did not, for a repair's last line.
  uint64_t downloaded = 0;
  uint64_t failed = 0;
  // listed_key_hash of every listed path, sorted.
  std::vector<uint64_t> listed;
  // Check-only: the server's updater differs from this one.
  UpdaterOffer updater;
  // The release notes were downloaded: they are new to this player.
  bool new_notes = false;
  // Files an earlier list named and this one does not: removed if the run ends well.
  std::vector<DelistedFile> delisted;
};

// The game executable's digest as the run reads local files (a repair hashes it afresh).
std::string local_game_exe_md5(Run& run) {
  return local_md5(run.cache, core::GAME_EXE_NAME, run.context.game_exe_path,
                   HashMode{run.context.options.verify, nullptr, run.context.stop});
}

// The signed release vouches for the game executable: no checksum text, no size asked.
void check_signed_game_exe(Run& run) {
  core::set_status(std::string("Checking ") + core::GAME_EXE_NAME + "...");
  core::set_progress(5);
  run.exe_md5 = run.release->game.md5;
  if (local_game_exe_md5(run) != run.exe_md5) {
    run.exe_needs_update = true;
    run.exe_size = run.release->game.size;
    core::log_line(std::string(core::GAME_EXE_NAME) + ": update available", core::FeedColor::Notice);
  } else {
    core::log_line(std::string(core::GAME_EXE_NAME) + ": up to date", core::FeedColor::Good);
  }
}

void check_game_exe(plat::Session& session, Run& run) {
  if (run.release) {
    check_signed_game_exe(run);
    return;
  }
  const std::string exe_url = std::string("/client/") + core::GAME_EXE_NAME;
  core::set_status(std::string("Checking ") + core::GAME_EXE_NAME + "...");
  core::set_progress(5);
  std::string text;
  plat::NetResult result = fetch_md5_text(session, exe_url + ".md5", text, run_pauses().md5_retry);
  if (result.net == plat::Net::Ok) run.exe_md5 = first_token_lower(text);
  if (usable_md5(run.exe_md5)) {
    if (local_game_exe_md5(run) != run.exe_md5) {
      run.exe_needs_update = true;
      run.exe_size = believable_size(plat::http_head(session, plat::url_encode(exe_url)).size);
      core::log_line(std::string(core::GAME_EXE_NAME) + ": update available", core::FeedColor::Notice);
    } else {
      core::log_line(std::string(core::GAME_EXE_NAME) + ": up to date", core::FeedColor::Good);
      remove_stale_leftover(run.context, run.context.game_exe_path);
    }
    return;
  }
  if (result.net == plat::Net::Cancelled) return;
  std::string reason = (result.net == plat::Net::NotFound || result.net == plat::Net::Ok)
                           ? ": no checksum on server"
                           : ": " + plat::fetch_error_text(result);
  core::log_line(core::GAME_EXE_NAME + reason, core::FeedColor::Bad);
  run.problems = 1;
}

// Keeps the cache entries this release can use: its listed files and the two executables,
// and those of the delisted files until a run that ends well has decided on them.
void keep_listed_cache_entries(Md5Cache& cache, const std::vector<FileEntry>& entries,
                               const std::vector<DelistedFile>& delisted) {
  keep_md5_entries(cache, entries.size() + 2 + delisted.size(), [&entries, &delisted](size_t i) {
    if (i == entries.size()) return lower_ascii(core::GAME_EXE_NAME);
    if (i == entries.size() + 1) return lower_ascii(core::UPDATER_EXE_NAME);
    if (i > entries.size() + 1) return lower_ascii("dat/" + delisted[i - entries.size() - 2].path);
    return lower_ascii("dat/" + entries[i].path);
  });
}

// Marks each entry that names the same file as an earlier one (another spelling of
// it), and fills listed. The keys are compared by their hashes and, where two hashes
// meet, by the keys themselves: a hundred thousand keys kept as strings would be
// megabytes held to the end of the run.
std::vector<uint8_t> later_spellings(const std::vector<FileEntry>& entries, std::vector<uint64_t>& listed) {
  std::vector<std::pair<uint64_t, uint32_t>> by_hash(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    by_hash[i] = {listed_key_hash(same_file_key(entries[i].path)), static_cast<uint32_t>(i)};
  std::sort(by_hash.begin(), by_hash.end());
  std::vector<uint8_t> later(entries.size(), 0);
  listed.clear();
  listed.reserve(by_hash.size());
  for (size_t start = 0; start < by_hash.size();) {
    size_t end = start + 1;
    while (end < by_hash.size() && by_hash[end].first == by_hash[start].first) ++end;
    listed.push_back(by_hash[start].first);
    // Within a run of equal hashes the entries are in list order.
    for (size_t i = start + 1; i < end; ++i) {
      const std::string key = same_file_key(entries[by_hash[i].second].path);
      for (size_t j = start; j < i; ++j) {
        if (same_file_key(entries[by_hash[j].second].path) != key) continue;
        later[by_hash[i].second] = 1;
        break;
      }
    }
    start = end;
  }
  return later;
}

DownloadJob data_job(const FileEntry& entry, const Run& run) {
  DownloadJob job;
  job.request.url_path = "/dat/" + entry.path;
  job.request.local_path = local_path_of(run.context.data_dir, entry);
  job.request.expected_md5 = entry.server_md5;
  job.request.name = entry.path;
  job.request.size = entry.remote_size;
  job.cache_key = "dat/" + entry.path;
  job.md5_from_manifest = entry.md5_from_manifest;
  uint64_t size = 0;
  std::string sha256;
  if (run.index && signed_record(*run.index, entry.path, size, sha256)) {
    job.request.size = size;
    job.request.expected_sha256 = std::move(sha256);
  }
  return job;
}

DownloadJob game_exe_job(const Run& run) {
  DownloadJob job;
  job.request.url_path = std::string("/client/") + core::GAME_EXE_NAME;
  job.request.local_path = run.context.game_exe_path;
  job.request.expected_md5 = run.exe_md5;
  job.request.name = core::GAME_EXE_NAME;
  job.request.size = run.exe_size;
  job.cache_key = core::GAME_EXE_NAME;
  job.is_client = true;
  if (run.release) job.request.expected_sha256 = run.release->game.sha256;
  return job;
}

// Checks every listed file on the pool and turns the results into jobs. False when cancelled.
bool check_data_files(plat::Session& session, const std::string& host, std::string list_text, Run& run) {
  core::set_status("Checking data files...");
  core::set_progress(10);
  std::vector<RefusedLine> refused;
  const core::RunContext& context = run.context;
  std::vector<FileEntry> entries = parse_file_list(list_text, &refused);
  // A large game's list is megabytes the manifest and the check need room for.
  std::string().swap(list_text);
  report_refused_lines(refused);
  // An empty list (a server answering with an empty body) would cost a full rehash.
  run.delisted = note_delisted_files(context, run.cache, entries);
  if (!entries.empty()) keep_listed_cache_entries(run.cache, entries, run.delisted);
  ManifestDigests fetched = run.index ? ManifestDigests{} : fetch_manifest(session, entries);
  const ManifestDigests& manifest = run.index ? run.index->digests : fetched;
  std::atomic<uint64_t> checked_count{0};
  // Downloads are still to come: a ".tmp" now is one an earlier run left.
  const bool leftovers = any_leftovers(context.data_dir);
  if (context.options.verify) {
    RepairCheck repair;
    start_repair_check(repair, context, entries);
    const HashMode fresh{true, &repair.hashed, context.stop};
    run_parallel(
        host, context.stop, entries.size(),
        [&](plat::Session& worker, uint64_t i) {
          check_entry(worker, context, run.cache, entries[i], checked_count, &manifest, fresh, leftovers);
        },
        [&] { repair_check_progress(repair, checked_count, entries.size()); });
  } else {
    run_parallel(
        host, context.stop, entries.size(),
        [&](plat::Session& worker, uint64_t i) {
          check_entry(worker, context, run.cache, entries[i], checked_count, &manifest, HashMode{false, nullptr, context.stop}, leftovers);
        },
        [&] { check_progress(checked_count, entries.size()); });
  }
  if (context.stop.stop_requested()) return false;
  // Every digest is in its entry now; the table's room goes to the tables below.
  fetched = ManifestDigests{};

  // A file listed twice (or spelt two ways) must not be downloaded by two workers into
  // the same temporary file at once.
  const std::vector<uint8_t> later = later_spellings(entries, run.listed);
  for (size_t i = 0; i < entries.size(); ++i) {
    const FileEntry& entry = entries[i];
    switch (report_entry(entry)) {
      case CheckOutcome::NeedsUpdate:
        if (!later[i]) run.jobs.push_back(data_job(entry, run));
        break;
      case CheckOutcome::KeptLocal:
        run.kept += 1;
        break;
      case CheckOutcome::Problem:
        run.problems += 1;
        break;
      case CheckOutcome::UpToDate:
        break;
    }
  }
  if (run.jobs.empty() && run.kept == 0 && run.problems == 0) core::log_line("All data files up to date", core::FeedColor::Good);
  return true;
}

// A successful run records the release it installed from, so that an older one is refused later.
void finish_checked_run(const Run& run, bool ok) {
  if (ok && run.release) remember_installed_release(run.context.data_dir, run.release->number, run.context.options.channel);
  finish_run(run.context, run.cache, ok);
}

void report_nothing_to_download(const Run& run) {
  core::set_detail(std::string());
  core::set_progress(100);
  if (run.problems > 0) {
    core::set_status(core::string_printf("Could not check everything (%d problem%s)", run.problems, plural(run.problems)));
    core::log_line(try_again_line(run.context), core::FeedColor::Bad);
    finish_run(run.context, run.cache, false);
    return;
  }
  remove_unlisted_leftovers(run.context, run.listed);
  remove_delisted_files(run.context, run.delisted);
  core::set_status(run.context.dev_folder ? "Data files are up to date!" : "Game is up to date!");
  core::log_line(run.kept > 0 ? core::string_printf("No updates needed (%d local build%s kept).", run.kept, plural(run.kept))
                        : std::string("No updates needed."),
           core::FeedColor::Good);
  if (run.context.options.verify) core::log_line(repair_summary_line(0, 0), core::FeedColor::Good);
  finish_checked_run(run, true);
}

// The amount a run will fetch: where a file may be patched, only a ceiling is known.
std::string amount_text(const Run& run, uint64_t total) {
  bool patches = std::any_of(run.jobs.begin(), run.jobs.end(), [](const DownloadJob& job) { return may_be_patched(job); });
  return core::string_printf(patches ? "at most %.1f MB" : "%.1f MB", megabytes(total));
}

// False when cancelled (no summary then).
bool download_jobs(const std::string& host, Run& run, uint64_t total) {
  std::stable_sort(run.jobs.begin(), run.jobs.end(),
                   [](const DownloadJob& a, const DownloadJob& b) { return a.request.size > b.request.size; });
  core::log_line(core::string_printf("\n%zu file(s) to download, %s...", run.jobs.size(), amount_text(run, total).c_str()),
                 core::FeedColor::Notice);
  plat::make_dir(run.context.data_dir);
  DownloadPhase phase;
  start_download_phase(phase, run.jobs);
  phase.commit.context = &run.context;
  phase.commit.pauses = run_pauses();
  phase.rate_cap = run.context.options.max_rate;
  core::set_downloading(true);
  run_parallel(
      host, run.context.stop, run.jobs.size(),
      [&](plat::Session& worker, uint64_t i) { download_task(worker, run.context, run.cache, run.jobs, phase, i); },
      [&] { download_progress(phase); });
  finish_download_phase(phase);
  core::set_downloading(false);
  save_md5_cache(run.cache, run.context.data_dir);
  if (run.context.stop.stop_requested()) return false;
  for (size_t i = 0; i < phase.job_ok.size(); ++i) {
    (phase.job_ok[i] ? run.downloaded : run.failed) += 1;
    if (phase.job_ok[i] && !run.jobs[i].is_client && run.jobs[i].request.name == engine::RELEASE_NOTES_NAME)
      run.new_notes = true;
  }
  run.problems += static_cast<int32_t>(run.failed);
  return true;
}

void report_downloads(const Run& run) {
  core::set_detail(std::string());
  core::set_progress(100);
  if (run.problems > 0) {
    core::set_status(core::string_printf("Update finished with %d problem%s", run.problems, plural(run.problems)));
    core::log_line(run.context.windowless ? std::string("\nSome files were not updated - run ") + core::UPDATER_EXE_NAME +
                                                " again to try again."
                                          : std::string("\nSome files were not updated - press Check for Updates to try again."),
                   core::FeedColor::Bad);
  } else {
    remove_unlisted_leftovers(run.context, run.listed);
    remove_delisted_files(run.context, run.delisted);
    core::set_status("Update complete!");
    core::log_line(run.kept > 0 ? core::string_printf("\nAll done! (%d local build%s kept)", run.kept, plural(run.kept))
                          : std::string("\nAll done!"),
             core::FeedColor::Good);
    if (!run.context.dev_folder && plat::game_running(run.context.game_exe_path)) core::log_line("Restart Fernhollow to use the new files.", core::FeedColor::Notice);
    if (run.new_notes) engine::show_release_notes(run.context.data_dir);
  }
  if (run.context.options.verify) core::log_line(repair_summary_line(run.downloaded, run.failed), run.failed > 0 ? core::FeedColor::Bad : core::FeedColor::Good);
  finish_checked_run(run, run.problems == 0);
}

// The release that takes the place of the file list in a build with keys. False when
// the run ends here (its lines and summary are written).
bool take_signed_release(const core::RunContext& context, Md5Cache& cache, std::optional<SignedRelease>& release,
                         ReleaseIndex& index, std::string& list_text, std::string& host) {
  ReleaseOutcome outcome = obtain_signed_release(context, plat::unix_now());
  if (outcome.cancelled) return false;
  if (!outcome.release) {
    core::set_status(outcome.unreachable ? "Could not reach the update server" : "Update refused");
    core::log_line(try_again_line(context), core::FeedColor::Bad);
    finish_run(context, cache, false);
    return false;
  }
  release = std::move(outcome.release);
  index = std::move(outcome.index);
  list_text = release_list_text(index);
  host = outcome.host;
  return true;
}

std::atomic<bool> unchecked_noted{false};

void run_steps(plat::Session& session, const core::RunContext& context, Md5Cache& cache) {
  const core::Options& options = context.options;
  core::log_line("Game directory: " + context.game_dir, core::FeedColor::Muted);
  if (options.verify) core::log_line(repair_start_line(), core::FeedColor::Notice);
  core::set_status("Connecting...");
  core::set_progress(2);

  // The host that gives the list serves every later request of the run.
  std::string list_text;
  std::string host;
  std::optional<SignedRelease> release;
  ReleaseIndex index;
  if (releases_checked()) {
    if (!take_signed_release(context, cache, release, index, list_text, host)) return;
  } else {
    if (!unchecked_noted.exchange(true)) core::log_session_only("Releases are not checked: this build has no release keys");
    FileListAnswer list = fetch_file_list(context);
    if (!list.ok) {
      if (context.stop.stop_requested()) return;
      core::set_status(list.no_channel ? "No such channel" : "Could not reach the update server");
      core::log_line(try_again_line(context), core::FeedColor::Bad);
      finish_run(context, cache, false);
      return;
    }
    list_text = std::move(list.text);
    host = std::move(list.host);
  }
  if (!plat::open_session(session, host)) {
    core::log_line("Could not start networking.", core::FeedColor::Bad);
    core::set_status("Could not connect");
    finish_run(context, cache, false);
    return;
  }

  load_md5_cache(cache, context.data_dir);
  Run run(context, cache);
  if (context.dev_folder) {
    core::log_line("Dev folder (project.godot): updating dat only", core::FeedColor::Notice);
  } else if (release ? self_update_signed(session, context, cache, release->updater, release->updater_version,
                                          &run.updater)
                     : self_update(session, context, cache, &run.updater)) {
    if (context.viewer) context.viewer->close();
    return;
  }
  if (context.stop.stop_requested()) return;

  if (release) {
    run.release = &*release;
    run.index = &index;
  }
  if (!context.dev_folder) check_game_exe(session, run);
  if (context.stop.stop_requested()) return;
  if (!check_data_files(session, host, std::move(list_text), run)) return;
  save_md5_cache(cache, context.data_dir);
  if (context.stop.stop_requested()) return;

  if (run.exe_needs_update) run.jobs.push_back(game_exe_job(run));
  // Only a check-only run learns of a differing updater without taking it: it counts
  // as one update found.
  if (run.jobs.empty() && !run.updater.differs) {
    report_nothing_to_download(run);
    return;
  }
  uint64_t total = 0;
  for (DownloadJob& job : run.jobs) {
    job.kept = kept_download_bytes(job);
    total += job.request.size - job.kept;
  }
  if (options.check_only) {
    size_t updates = run.jobs.size() + (run.updater.differs ? 1 : 0);
    total += run.updater.size;
    core::set_detail(std::string());
    core::set_progress(100);
    core::set_status(core::string_printf("%zu update%s available, %s (check only)", updates,
                                         plural(static_cast<int64_t>(updates)), amount_text(run, total).c_str()));
    core::log_line("\nCheck only: nothing was downloaded.", core::FeedColor::Notice);
    // A script tells "updates available" from a failed check by the exit code.
    if (run.problems == 0) {
      std::lock_guard<std::mutex> lock(core::state_mutex);
      core::shared_state.updates_found = true;
    }
    finish_run(context, cache, false);
    return;
  }
  if (!download_jobs(host, run, total)) return;
  report_downloads(run);
}

}  // namespace

void run_update(const core::RunContext& context) {
  plat::return_large_blocks();
  start_replacing();
  plat::SessionPtr session = plat::create_session(context.stop);
  // Every request of the run, on every thread, shares the one cap.
  plat::cap_download_rate(context.options.max_rate);
  // The run's own: loaded from the data folder once the server has answered, saved as it goes.
  Md5Cache cache;
  cache.channel = context.options.channel;
  run_steps(*session, context, cache);
}

void finish_run(const core::RunContext& context, Md5Cache& cache, bool ok) {
  save_md5_cache(cache, context.data_dir);
  bool exe_present = ok || plat::file_exists(context.game_exe_path);
  {
    std::lock_guard<std::mutex> lock(core::state_mutex);
    core::shared_state.running = false;
    ++core::shared_state.runs_ended;
    core::shared_state.downloading = false;
    core::shared_state.launch_ready = exe_present;
  }
  if (context.viewer) context.viewer->run_done(ok);
}

}  // namespace engine
