/*
 * Supplies the Windows path separator and the executables' file names.
 */
#include "plat/names.h"

namespace plat {

const char PATH_SEPARATOR = '\\';
const char* const GAME_EXE_NAME = "Fernhollow.exe";
const char* const UPDATER_EXE_NAME = "FNH_Updater.exe";

}  // namespace plat
