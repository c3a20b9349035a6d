#pragma once
// Test hooks of the Windows game-running question: the program itself never calls these.
#include <cstdint>

namespace plat {

// The size, in UTF-16 units, of the first buffer game_running reads a process's path
// into (0 restores it), so that a test can show a path longer than the buffer where
// no game can be started from a folder that deep.
void set_first_path_buffer_for_testing(uint32_t units);

}  // namespace plat
