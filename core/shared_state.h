#pragma once
// The record the updater's threads share: the one mutable state that crosses the layers.
// The worker (the engine's run and its pool) writes it through the setters below and
// log_line (core/log, whose session log and console echo are guarded by the same lock);
// the window copies it under state_mutex and repaints when told. Its parts:
//   shared_state      what the window shows (status, detail, progress, feed, flags);
//   state_mutex       guards shared_state, the session log and the console echo;
//   cancel_requested  the request to stop, set by the window or at shutdown, cleared when
//                     a run starts, polled by every long operation;
//   repaint_pending   the outstanding repaint notice (set by notify_ui, cleared by the
//                     window before it paints);
// and, in plat/main_window.h, main_window: the window the worker's messages go to.
// Everything else a run reads comes in its RunContext (core/options.h), and what a run
// keeps (its MD5 cache) or a window keeps (UiState, UpdaterWindow) has one owner.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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

struct SharedState {
  std::string status = "Ready to check for updates";
  std::string detail;
  int32_t progress = 0;
  bool running = false;
  bool launch_ready = false;
  // The run is in its download phase (the bar follows the bytes), not checking.
  bool downloading = false;
  // The last run was a check-only run that found updates and no problem.
  bool updates_found = false;
  std::vector<FeedLine> feed;
  // The release notes of the release this run installed (the text as published, cut to
  // its limit); empty when the run installed none. Whoever reports the run carries it.
  std::string release_notes;
};

extern SharedState shared_state;
// The innermost lock: nothing else is locked while it is held.
extern std::mutex state_mutex;
extern std::atomic<bool> cancel_requested;
extern std::atomic<bool> repaint_pending;

// How a repaint notice reaches the window. Installed by the layer that owns the
// window; until then (and in a run without a window) notices go nowhere.
using RepaintNotice = void (*)();
void set_repaint_notice(RepaintNotice notice);

// Posts one repaint notice unless one is still outstanding. Lock-free.
void notify_ui();
void set_status(const std::string& text);
void set_detail(const std::string& text);
void set_progress(int32_t percent);
void set_downloading(bool downloading);
void set_release_notes(const std::string& text);

}  // namespace core
