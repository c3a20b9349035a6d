#pragma once
// What the desktop shows of a run outside the window (taskbar bar, title).
#include <cstdint>
#include <string>

namespace ui {

// What the desktop shows of a run outside the window: on Windows the taskbar button's
// bar, on Linux the window's title while the window is minimised.
enum class RunShown {
  Nothing,  // no run, or the last one ended well: the plain button and title
  Busy,     // a run before its downloads (the bar cannot say how far it is)
  Bar,      // the downloads, percent done
  Failed,   // the last run ended with problems
};

struct RunProgress {
  RunShown shown = RunShown::Nothing;
  int32_t percent = 0;
};

inline bool operator==(const RunProgress& a, const RunProgress& b) {
  return a.shown == b.shown && a.percent == b.percent;
}

// From the shared state's running, downloading and progress, and how the last run ended.
RunProgress run_progress(bool running, bool downloading, int32_t progress, bool last_run_failed);
// The same, read from the shared state under its lock.
RunProgress current_run_progress(bool last_run_failed);

// The window title: "42% - Fernhollow Updater" while a run is in progress and the window is
// minimised (where the title is all the taskbar shows of it), else "Fernhollow Updater".
std::string run_title(const RunProgress& progress, bool minimised);

}  // namespace ui
