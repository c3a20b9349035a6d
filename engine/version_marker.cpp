#include "engine/self_update.h"

#include "core/version.h"

// The marker and the key that the program searches for live in one array, marker first,
// so the first occurrence of the key in this executable is always the marker itself.
// The key is written nowhere else in the program. The executable's link keeps this
// object whatever else it uses (it asks for the symbol by name).
extern "C" const char fnh_version_marker[] = "FNH_UPDATER_VERSION=" FNH_VERSION ";\0FNH_UPDATER_VERSION=";

const char* const VERSION_MARKER = fnh_version_marker;
const char* const VERSION_MARKER_KEY = fnh_version_marker + sizeof("FNH_UPDATER_VERSION=" FNH_VERSION ";");
