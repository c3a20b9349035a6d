#pragma once
#include "core/options.h"

namespace app {

// Starts the game from the game folder and asks the window to close; logs one line
// when the start fails, does nothing when the game executable is absent.
void launch_game(const core::RunContext& context);

}  // namespace app
