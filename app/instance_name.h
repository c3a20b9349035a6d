#pragma once
// The name that keeps one updater per game folder.
#include <string>

namespace app {

inline constexpr const char* INSTANCE_MUTEX_PREFIX = "Local\\FNH_Updater_";

// The name that keeps one updater per game folder: the prefix, then the folder with '/', ':'
// and '\\' made '_' and the letters A to Z made lower case, so that spellings of one folder
// that differ only in those ways give one name.
std::string instance_mutex_name(const std::string& game_dir);

// What names the game folder for the one-updater rule: the folder as the system resolves
// it (plat::folder_identity), so that a link, "..", a junction or another spelling of it
// meets the updater already there; the folder as given when it cannot be opened.
std::string instance_folder(const std::string& game_dir);

// A console run that finds another updater on its folder ends with this code after one
// line on standard error.
inline constexpr int FOLDER_HELD_EXIT_CODE = 3;
std::string folder_held_text(const std::string& game_dir);

}  // namespace app
