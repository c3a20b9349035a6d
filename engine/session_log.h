#pragma once
// Opening the session log in the game folder.
#include "core/options.h"

namespace engine {

// Creates join_path(game_dir, SESSION_LOG_NAME) afresh as the session log, the previous one
// renamed to PREVIOUS_SESSION_LOG_NAME first (a process started by a self-update appends to
// the log of the one it replaces); without it the
// program runs with no log, and the feed says so and why. With "--console" the feed goes
// to standard output too. Beside the self-update, which hands the log over to its
// successor and takes it back when the successor does not start.
void open_session_log(const core::RunContext& context);

}  // namespace engine
