#pragma once
// What a console run shows while it works, besides the feed: on a terminal one progress line
// rewritten in place, otherwise a plain line now and then; with --progress json the stream of
// JSON objects instead of the feed's text. Problems go to standard error as well.
#include <cstdint>
#include <string>

#include "core/options.h"

namespace app {

// How often a plain progress line may be printed when standard output is no terminal.
inline constexpr uint64_t PLAIN_PROGRESS_EVERY_MS = 5000;

// "[ 45%] Downloading 3 files at once  (2 of 7 done)  12.4 / 48.0 MB   2.0 MB/s  ·  ~17s left",
// cut to fit in columns (less one, so that the terminal never wraps it).
std::string console_progress_line(const std::string& status, const std::string& detail, int32_t percent,
                                  size_t columns);

// Starts the reports for a run with --console (nothing otherwise): the feed writer of the
// JSON stream and its start object, problems on standard error, and the thread that shows
// the progress. UI thread, before the first run starts.
void start_console_reports(const core::RunContext& context);
// Stops the progress thread and erases an in-place line; with JSON, writes the end object
// (result: "succeeded", "problems", "updates_available", "cancelled" or "stopped"), unless
// result is empty (a successor that took the run over writes it).
void stop_console_reports(const std::string& result, int exit_code);

}  // namespace app
