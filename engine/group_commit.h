#pragma once
// Verified downloads are put in place together. A flush costs the disk about the same
// for one file as for dozens, so a file that has verified waits briefly for others: one
// flush makes the whole batch's bytes durable, then the batch's renames follow, then one
// sync of each folder they went into. A crash at any instant leaves every target old or
// new: before the renames the batch's temporary files are complete and verified, and the
// next run puts them in place without downloading them again.
//
// The commit runs on a thread of its own, so the downloads go on while a batch is
// flushed; each file's completion is called from there, after its rename.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/options.h"
#include "engine/pause.h"

namespace engine {

// A batch closes when its first file has waited this long, or at the bounds below.
inline constexpr uint32_t COMMIT_WINDOW_MS = 30;
inline constexpr size_t COMMIT_BATCH_FILES = 64;
inline constexpr uint64_t COMMIT_BATCH_BYTES = 268435456;
// Files waiting beyond this hold their downloads back: each keeps its file open.
inline constexpr size_t COMMIT_QUEUE_LIMIT = 2 * COMMIT_BATCH_FILES;

struct CommitItem {
  std::string tmp;
  std::string target;
  std::string name;           // how feed lines name the file
  std::FILE* file = nullptr;  // the temporary file, written and still open: the commit closes it
  uint64_t bytes = 0;
  // Called once, on the committer's thread: true when the target holds the new content.
  // On false the reason has been logged; the temporary file stays when it is verified
  // and durable, and is removed when it may not be.
  std::function<void(bool)> done;
};

struct GroupCommit {
  GroupCommit() = default;
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Set before the first file comes: the run (its game, when a rename it holds up asks
  // about it, the viewer asked and the stop request; none: nobody is asked) and the run's
  // test seams.
  const core::RunContext* context = nullptr;
  RunPauses pauses;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<CommitItem> queue;
  uint64_t queued_bytes = 0;
  uint64_t first_arrival = 0;  // tick_ms when the oldest waiting file came
  bool closing = false;
  bool started = false;
  std::thread committer;
};

// Hands a verified file over; its done is called later from the committer's thread (or
// at once on this one, when the system refuses a thread). Waits while the queue is full.
void commit_later(GroupCommit& commit, CommitItem item);

// Commits what is still waiting, without waiting out the window, and stops the thread.
// Every done has been called when it returns.
void close_group_commit(GroupCommit& commit);

}  // namespace engine
