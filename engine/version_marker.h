#pragma once
// The version marker: the text by which an updater executable tells its version to
// the copy that finds it on the server, without being started.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// This build's marker followed by the search key, in one object. The executable's
// link asks for it by name so that it is kept.
extern "C" const char fnh_version_marker[];
// "FNH_UPDATER_VERSION=". Stored behind this build's own marker in the same object,
// so the first occurrence of the key in the executable is always the marker.
extern const char* const VERSION_MARKER_KEY;
// "FNH_UPDATER_VERSION=" + UPDATER_VERSION + ";" as it is stored in the executable.
extern const char* const VERSION_MARKER;

// a.b.c packed as (a << 40) | (b << 20) | c; 0 when not even a is readable.
uint64_t parse_version(const std::string& text);
// "a.b.c" of a packed version.
std::string version_text(uint64_t packed);
// The version behind the first VERSION_MARKER_KEY in the file; 0 when the file was
// read whole and holds no marker; empty when it could not be opened or read.
std::optional<uint64_t> read_version_marker(const std::string& path);
// The same search over an executable's bytes already in memory; 0 without a marker.
uint64_t find_version_marker(std::string_view content);

}  // namespace engine
