#include "plat/names.h"

namespace plat {

const char PATH_SEPARATOR = '/';
// The names a Linux export of the game uses.
const char* const GAME_EXE_NAME = "Fernhollow.x86_64";
const char* const UPDATER_EXE_NAME = "FNH_Updater";

}  // namespace plat
