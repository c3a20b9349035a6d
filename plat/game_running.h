#pragma once

namespace plat {

// True when the game runs from this game folder (or one of its name cannot be inspected).
bool game_running();

}  // namespace plat
