#pragma once
// Which data paths a release may hold, as the updater would judge them.
#include <string>
#include <vector>

namespace publish {

// Which data paths a release may hold. A refused path is one the updater would skip,
// could not store in a game folder, or would confuse with one of its own files.
struct NameRules {
  // Also refuse what a Windows game folder cannot hold: device names, the characters
  // Windows forbids, and names that differ only in letter case.
  bool windows_names = true;
};

struct Refusal {
  std::string path;
  std::string reason;
};

// Why one data path (relative to dat/, '/' separators) cannot be published; empty when
// it can.
std::string published_path_refusal(const std::string& path, const NameRules& rules);

// Every refusal of a whole release, each path checked alone and against the others
// (letter-case twins, a data file named like another one's checksum text).
std::vector<Refusal> release_refusals(const std::vector<std::string>& paths, const NameRules& rules);

}  // namespace publish
