#pragma once
// The names of the updater's own files in the data folder, which no listed file may take.

namespace engine {

// Remembers the highest release number installed from, beside the MD5 cache.
inline constexpr const char* INSTALLED_RELEASE_NAME = ".fnh_release";

}  // namespace engine
