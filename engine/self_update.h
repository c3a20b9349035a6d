#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// This build's marker followed by the search key, in one object. The executable's
// link asks for it by name so that it is kept.
extern "C" const char fnh_version_marker[];
// "FNH_UPDATER_VERSION=". Stored behind this build's own marker in the same object,
// so the first occurrence of the key in the executable is always the marker.
extern const char* const VERSION_MARKER_KEY;
// "FNH_UPDATER_VERSION=" + UPDATER_VERSION + ";" as it is stored in the executable.
extern const char* const VERSION_MARKER;

// The cache key under which a server copy found not newer is remembered:
// "~rejected/" + UPDATER_EXE_NAME, lower-cased.
std::string rejected_key();

// a.b.c packed as (a << 40) | (b << 20) | c; 0 when not even a is readable.
uint64_t parse_version(const std::string& text);
// The version behind the first VERSION_MARKER_KEY in the file; 0 when the file was
// read whole and holds no marker; empty when it could not be opened or read.
std::optional<uint64_t> read_version_marker(const std::string& path);
// The same search over an executable's bytes already in memory; 0 without a marker.
uint64_t find_version_marker(std::string_view content);
// "--updated", the carried-over switches, "--gamedir" and game_dir.
std::vector<std::string> restart_arguments();

// Set once "Updater was updated." has been logged, in the first run of a process
// started with "--updated".
extern std::atomic<bool> updated_announced;

// True only when a newer updater has been put in place and started; the run must
// then end and the window close. A check-only run only says whether there is one.
bool self_update();

// ---- Test seam: the program itself never calls this. ----
// Reads the marker of the downloaded copy in place of read_version_marker (null
// restores it), for failures a real file cannot be made to show on demand.
using MarkerReader = std::optional<uint64_t> (*)(const std::string& path);
void set_marker_reader_for_testing(MarkerReader reader);
