#pragma once
#include <string>

// Why the updater will not take a path from the file list, as a short phrase such as
// "contains \"..\""; empty when it takes the path. The path is a list line already
// trimmed of blanks. The file-list parser skips a refused line, and the publishing tool
// refuses to publish it, so both always agree on what a player's updater will fetch.
std::string listed_path_refusal(const std::string& path);
