#pragma once
// Whether the game runs from this game folder.
#include <string>

namespace plat {

// True when the game runs from game_exe_path (or one of its name cannot be inspected).
bool game_running(const std::string& game_exe_path);

}  // namespace plat
