#pragma once

namespace plat {

// The separator join_path writes; both '/' and '\\' are accepted when reading paths.
extern const char PATH_SEPARATOR;
// The game's and the updater's executable names on this platform.
extern const char* const GAME_EXE_NAME;
extern const char* const UPDATER_EXE_NAME;

}  // namespace plat

using plat::GAME_EXE_NAME;
using plat::UPDATER_EXE_NAME;
