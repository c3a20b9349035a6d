#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/publish_names.h"

// The two platforms' executable names, which the updater asks the server for.
inline constexpr const char* GAME_EXE_NAMES[] = {"Fernhollow.exe", "Fernhollow.x86_64"};
inline constexpr const char* UPDATER_EXE_NAMES[] = {"FNH_Updater.exe", "FNH_Updater"};

struct PublishRequest {
  std::filesystem::path game;     // release folder: the game executable at its top, data under dat/
  std::filesystem::path updater;  // the updater executable to publish
  std::filesystem::path out;      // the site folder
  NameRules rules;
};

struct PublishReport {
  bool ok = false;
  std::vector<std::string> errors;    // each names the file and the reason
  std::vector<std::string> warnings;
  uint64_t updater_version = 0;       // packed, as the updater compares versions
  size_t files = 0;                   // data files plus the two executables
  uint64_t bytes = 0;
  size_t changed = 0;                 // of those, written because new or different
  size_t removed = 0;                 // data files of the previous release no longer listed
};

// Writes the site: dat/filelist.txt, dat/filelist.md5, one dat/<path>.md5 per data file,
// the data files, and client/ with both executables and their checksum texts. Nothing is
// written when any path is refused or an input is unusable.
PublishReport publish_release(const PublishRequest& request);

// "a.b.c" of a packed version.
std::string version_text(uint64_t packed);
