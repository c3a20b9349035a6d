#pragma once
#include <string>

inline constexpr const char* INSTANCE_MUTEX_PREFIX = "Local\\FNH_Updater_";

// The name that keeps one updater per game folder: the prefix, then the folder with '/', ':'
// and '\\' made '_' and the letters A to Z made lower case, so that spellings of one folder
// that differ only in those ways give one name.
std::string instance_mutex_name(const std::string& game_dir);
