#pragma once
// The --progress json stream: one JSON object per line on standard output, for a program
// that wraps the updater (a launcher, a CI step). The README documents every field.
#include <cstdint>
#include <string>

#include "core/shared_state.h"

namespace app {

// {"event":"start", ...}: the version and the game folder.
std::string json_start(const std::string& game_dir);
// {"event":"line", ...}: one feed line and its kind (muted, notice, good, bad).
std::string json_line(const std::string& text, core::FeedColor color);
// {"event":"progress", ...}: the status and detail lines and the numbers behind them.
std::string json_progress(const std::string& status, const std::string& detail, int32_t percent,
                          const core::RunCounts& counts);
// {"event":"end", ...}: how the run ended, the exit code, and the release notes (null until a
// release carries some).
std::string json_end(const std::string& result, int exit_code, const std::string& notes);

}  // namespace app
