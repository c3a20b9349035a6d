/*
 * Turns the state of a run into what the desktop shows of it: current_run_progress takes a
 * snapshot under the lock, run_progress picks what to show, and run_title words it.
 */
#include "ui/run_progress.h"

#include <algorithm>
#include <mutex>

#include "core/shared_state.h"
#include "core/strings.h"

namespace ui {

namespace {

constexpr const char* WINDOW_TITLE = "Fernhollow Updater";

}  // namespace

RunProgress run_progress(bool running, bool downloading, int32_t progress, bool last_run_failed) {
  const int32_t percent = std::clamp(progress, 0, 100);
  // Running is tested first, so a new run hides the failure of the one before.
  if (running) return {downloading ? RunShown::Bar : RunShown::Busy, percent};
  if (last_run_failed) return {RunShown::Failed, 100};
  return {RunShown::Nothing, 0};
}

RunProgress current_run_progress(bool last_run_failed) {
  // Held for all three reads, so they describe the same moment.
  std::lock_guard<std::mutex> lock(core::state_mutex);
  return run_progress(core::shared_state.running, core::shared_state.downloading, core::shared_state.progress, last_run_failed);
}

std::string run_title(const RunProgress& progress, bool minimised) {
  bool in_progress = progress.shown == RunShown::Busy || progress.shown == RunShown::Bar;
  if (!minimised || !in_progress) return WINDOW_TITLE;
  return core::string_printf("%d%% - %s", static_cast<int>(progress.percent), WINDOW_TITLE);
}

}  // namespace ui
