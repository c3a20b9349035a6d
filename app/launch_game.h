#pragma once
// Starting the game from the window.
#include "core/options.h"
#include "core/run_viewer.h"

namespace app {

// Starts the game from the game folder and asks viewer to close; logs one line when the
// start fails, does nothing when the game executable is absent.
void launch_game(const core::RunContext& context, core::RunViewer& viewer);

}  // namespace app
