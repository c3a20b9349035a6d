#pragma once
// Test hooks of the self-update: the program itself never calls these.
#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// Reads the marker of the downloaded copy in place of read_version_marker (null
// restores it), for failures a real file cannot be made to show on demand.
using MarkerReader = std::optional<uint64_t> (*)(const std::string& path);
void set_marker_reader_for_testing(MarkerReader reader);
// Forgets that "Updater was updated." was logged in this process, so that each test's
// first run of an updated process announces it again.
void forget_updated_announcement_for_testing();

}  // namespace engine
