#pragma once
// The record the updater's threads share: the one mutable state that crosses the layers.
// The worker (the engine's run and its pool) writes it through the setters below and
// log_line (core/log, whose session log and console echo are guarded by the same lock);
// whoever shows the run copies it under state_mutex and repaints when told. Its parts:
//   shared_state      what the window shows (status, detail, progress, feed, flags);
//   state_mutex       guards shared_state, the session log and the console echo;
// and, behind the functions below, the one outstanding repaint notice. The request to stop
// travels as a core::StopToken, the questions and notices to whoever shows the run as its
// core::RunViewer; everything else a run reads comes in its RunContext (core/options.h), and
// what a run keeps (its MD5 cache) or a window keeps (UiState, UpdaterWindow) has one owner.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/run_viewer.h"
#include "core/stop_token.h"

namespace core {

enum class FeedColor : uint32_t {
  Muted = 0xA89878,
  Notice = 0xFFD234,
  Good = 0x4ADE80,
  Bad = 0xF87171,
};

struct FeedLine {
  std::string text;
  FeedColor color = FeedColor::Muted;
};

// The numbers behind the status and detail lines, for a program that reads the run's
// progress (the JSON stream of --progress json).
struct RunCounts {
  // "connecting" until the check starts, then "checking", "downloading".
  const char* phase = "connecting";
  uint64_t files_done = 0;
  uint64_t files_total = 0;
  // Downloaded (or, checking with --verify, hashed) and in all; 0 while unknown.
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
  double bytes_per_second = 0;
  // The time the rest is expected to take (local work included); negative while unknown.
  double seconds_left = -1;
};

struct SharedState {
  std::string status = "Ready to check for updates";
  std::string detail;
  int32_t progress = 0;
  bool running = false;
  // Runs that reached their end: a request to stop from outside after that ends the
  // program, not a run, and leaves the run's result as it was.
  uint32_t runs_ended = 0;
  bool launch_ready = false;
  // The run is in its download phase (the bar follows the bytes), not checking.
  bool downloading = false;
  // The last run was a check-only run that found updates and no problem.
  bool updates_found = false;
  RunCounts counts;
  std::vector<FeedLine> feed;
  // The release notes of the release this run installed (the text as published, cut to
  // its limit); empty when the run installed none. Whoever reports the run carries it.
  std::string release_notes;
};

extern SharedState shared_state;
// The innermost lock: nothing else is locked while it is held.
extern std::mutex state_mutex;

// Raises the repaint notice unless one is still outstanding. Called without state_mutex held.
void notify_ui();
// Takes the outstanding notice (true when there was one): whoever shows the record takes it
// before reading the record again, so that a change made meanwhile raises the next one.
bool take_repaint_notice();
bool repaint_notice_pending();

// Passes every notice raised during its life to viewer.repaint(), from a thread of its own,
// so that no thread that changes the record needs to know who shows it: whoever shows the
// record holds one while it does (the window for its whole life).
class RepaintNotices {
 public:
  explicit RepaintNotices(RunViewer& viewer);
  ~RepaintNotices();
  RepaintNotices(const RepaintNotices&) = delete;
  RepaintNotices& operator=(const RepaintNotices&) = delete;

 private:
  bool ending_ = false;  // guarded by the notices' own lock
  std::thread thread_;
};

void set_status(const std::string& text);
void set_detail(const std::string& text);
void set_progress(int32_t percent);
void set_downloading(bool downloading);
void set_release_notes(const std::string& text);
// No repaint notice: the counts go with a detail line, whose setter notifies.
void set_counts(const RunCounts& counts);

}  // namespace core
