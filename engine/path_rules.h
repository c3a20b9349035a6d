#pragma once
#include <cstddef>
#include <string>

// The longest folder or file name a list may hold, in UTF-16 units: a download writes
// name + ".tmp", and a name may have 255 units.
inline constexpr size_t LONGEST_LISTED_NAME = 251;

// Why the updater will not take a path from the file list, as a short phrase such as
// "contains \"..\""; empty when it takes the path. The path is a list line already
// trimmed of blanks. The file-list parser skips a refused line, and the publishing tool
// refuses to publish it, so both always agree on what a player's updater will fetch.
std::string listed_path_refusal(const std::string& path);
