#include "engine/group_commit.h"

#include <map>
#include <system_error>

#include "core/log.h"
#include "core/strings.h"
#include "engine/replace_file.h"
#include "plat/files.h"
#include "plat/time.h"

namespace engine {

namespace {

void test_hold(const RunPauses& pauses) {
  if (pauses.commit_hold_ms) plat::sleep_ms(pauses.commit_hold_ms);
}

std::string folder_key(const std::string& target) {
  size_t cut = target.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : target.substr(0, cut);
}

// A failure without a number is a close that failed.
void fail_item(CommitItem& item, const std::string& reason, const plat::Error& error) {
  std::string why = error.code ? ": " + error.text() : std::string(" (disk full?)");
  core::log_line(core::string_printf("  %s: %s%s", item.name.c_str(), reason.c_str(), why.c_str()), core::FeedColor::Bad);
  item.done(false);
}

// The run's flush, or a test's failing one in its place (which answers error numbers).
std::vector<plat::Result<void>> flush_with(const RunPauses& pauses, const std::vector<std::FILE*>& files) {
  if (!pauses.commit_flush) return plat::flush_files(files);
  std::vector<uint32_t> errors;
  pauses.commit_flush(files, errors);
  std::vector<plat::Result<void>> flushed(files.size());
  for (size_t i = 0; i < files.size() && i < errors.size(); ++i)
    if (errors[i] != 0) flushed[i] = plat::system_error(errors[i]);
  return flushed;
}

// One flush for the batch; an item whose bytes may not be on disk ends here, its
// temporary file removed, as what it holds can no longer be trusted.
std::vector<CommitItem*> flush_batch(const RunPauses& pauses, std::vector<CommitItem>& batch) {
  std::vector<std::FILE*> files;
  for (CommitItem& item : batch) files.push_back(item.file);
  std::vector<plat::Result<void>> flushed = flush_with(pauses, files);
  std::vector<CommitItem*> durable;
  for (size_t i = 0; i < batch.size(); ++i) {
    CommitItem& item = batch[i];
    // Closed before the rename: Windows renames no file that is open without sharing.
    bool closed = std::fclose(item.file) == 0;
    item.file = nullptr;
    plat::Result<void> result = flushed.size() > i ? flushed[i] : plat::Result<void>();
    if (result && closed) {
      durable.push_back(&item);
      continue;
    }
    plat::remove_file(item.tmp);
    fail_item(item, "disk write failed while flushing", result ? plat::Error() : result.error());
  }
  return durable;
}

void commit_batch(const GroupCommit& commit, std::vector<CommitItem>& batch) {
  std::vector<CommitItem*> durable = flush_batch(commit.pauses, batch);
  test_hold(commit.pauses);
  // A rename that does not go through at once (a file in use, a folder in the way) is
  // left for the careful path after the others, so that it holds none of them up.
  std::map<std::string, std::vector<CommitItem*>> renamed;
  std::vector<CommitItem*> hard;
  for (CommitItem* item : durable) {
    if (plat::move_flushed(item->tmp, item->target))
      renamed[folder_key(item->target)].push_back(item);
    else
      hard.push_back(item);
    test_hold(commit.pauses);
  }
  for (auto& [folder, items] : renamed) {
    plat::Result<void> synced = plat::sync_parent_folder(items.front()->target);
    for (CommitItem* item : items) {
      if (synced)
        item->done(true);
      else
        fail_item(*item, "could not make its new name durable", synced.error());
    }
  }
  static const core::RunContext no_run;
  const core::RunContext& context = commit.context ? *commit.context : no_run;
  for (CommitItem* item : hard) {
    Replaced replaced = replace_flushed_file(item->tmp, item->target, context);
    if (!replaced) core::log_line(replace_failure_line(replaced.error()), core::FeedColor::Bad);
    item->done(replaced.ok());
  }
}

bool batch_closes(const GroupCommit& commit) {
  return commit.closing || commit.queue.size() >= COMMIT_BATCH_FILES || commit.queued_bytes >= COMMIT_BATCH_BYTES ||
         plat::tick_ms() - commit.first_arrival >= COMMIT_WINDOW_MS;
}

// Takes the next batch off the queue. Caller holds the mutex.
std::vector<CommitItem> take_batch(GroupCommit& commit) {
  std::vector<CommitItem> batch;
  while (!commit.queue.empty() && batch.size() < COMMIT_BATCH_FILES) {
    commit.queued_bytes -= commit.queue.front().bytes;
    batch.push_back(std::move(commit.queue.front()));
    commit.queue.pop_front();
  }
  // What stays has waited since the batch closed: it goes with the next one at once.
  return batch;
}

void run_committer(GroupCommit& commit) {
  std::unique_lock<std::mutex> lock(commit.mutex);
  for (;;) {
    commit.changed.wait(lock, [&] { return !commit.queue.empty() || commit.closing; });
    if (commit.queue.empty()) return;
    while (!batch_closes(commit)) {
      uint64_t waited = plat::tick_ms() - commit.first_arrival;
      commit.changed.wait_for(lock, std::chrono::milliseconds(COMMIT_WINDOW_MS - waited));
    }
    std::vector<CommitItem> batch = take_batch(commit);
    lock.unlock();
    commit.changed.notify_all();
    commit_batch(commit, batch);
    lock.lock();
  }
}

bool start_committer(GroupCommit& commit) {
  if (commit.started) return true;
  try {
    commit.committer = std::thread(run_committer, std::ref(commit));
  } catch (const std::system_error&) {
    return false;
  }
  commit.started = true;
  return true;
}

}  // namespace

GroupCommit::~GroupCommit() { close_group_commit(*this); }

void commit_later(GroupCommit& commit, CommitItem item) {
  {
    std::unique_lock<std::mutex> lock(commit.mutex);
    if (start_committer(commit)) {
      commit.changed.wait(lock, [&] { return commit.queue.size() < COMMIT_QUEUE_LIMIT; });
      if (commit.queue.empty()) commit.first_arrival = plat::tick_ms();
      commit.queued_bytes += item.bytes;
      commit.queue.push_back(std::move(item));
      lock.unlock();
      commit.changed.notify_all();
      return;
    }
  }
  // Without a thread of its own the file is committed alone, on the caller's thread.
  std::vector<CommitItem> alone;
  alone.push_back(std::move(item));
  commit_batch(commit, alone);
}

void close_group_commit(GroupCommit& commit) {
  {
    std::lock_guard<std::mutex> lock(commit.mutex);
    if (!commit.started) return;
    commit.closing = true;
  }
  commit.changed.notify_all();
  commit.committer.join();
  std::lock_guard<std::mutex> lock(commit.mutex);
  commit.started = false;
  commit.closing = false;
}

}  // namespace engine
