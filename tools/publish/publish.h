#pragma once
// fnh-publish: making a release's site from a game build.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/version_marker.h"
#include "tools/publish/publish_names.h"
#include "tools/publish/release_signing.h"

namespace publish {

// The two platforms' executable names, which the updater asks the server for.
inline constexpr const char* GAME_EXE_NAMES[] = {"Fernhollow.exe", "Fernhollow.x86_64"};
inline constexpr const char* UPDATER_EXE_NAMES[] = {"FNH_Updater.exe", "FNH_Updater"};

struct PublishRequest {
  std::filesystem::path game;     // release folder: the game executable at its top, data under dat/
  std::filesystem::path updater;  // the updater executable to publish
  std::filesystem::path out;      // the site folder
  NameRules rules;
  // A publish that takes away every data file of the site, or more than half of them,
  // is most often a wrong --game folder: it needs this to go ahead.
  bool allow_removals = false;
  // Publish the contents of links whose target lies outside the release folder.
  bool follow_links = false;
  // Publish a release for the other platform into a site that holds one platform's
  // release (players of the old platform are then left without updates).
  bool change_platform = false;
  // Publishing a channel's site (out is <live site>/channels/NAME): the live site, whose
  // updater the channel's players may also bring. Empty otherwise.
  std::filesystem::path live_site{};
  // Release notes for players (a short UTF-8 text), published as dat/release-notes.txt;
  // empty: none.
  std::filesystem::path notes{};
  // With a key: dat/release.signed, the release signed, goes into place last.
  SigningRequest signing{};
};

// What one site file becomes.
enum class Change { Same, Added, Changed };

// One published file (a data file or an executable) with its checksum text beside it.
struct PlannedFile {
  std::string site_path;  // relative to the site, '/' separators: "dat/maps/a.pck", "client/FNH_Updater"
  std::filesystem::path source;
  std::string md5;        // of the source when it was checked
  std::string text;       // its checksum text: the digest, two blanks, the file name
  uint64_t size = 0;
  Change change = Change::Same;
  bool data_same = false;  // the site already holds these bytes
  bool text_same = false;  // ... and this checksum text
};

struct PlannedRemoval {
  std::string site_path;  // "dat/<path>"
  uint64_t size = 0;
  bool with_data = true;  // false when the name is now a listed file's checksum text
  bool with_text = true;  // false when its checksum text's name is now a listed file
};

// Everything a publish will do, worked out before anything is written: every source
// read and hashed, every name and every clash with the site's contents checked.
struct PublishPlan {
  PublishRequest request;
  std::vector<std::string> errors;    // each names the file and the reason; the plan is unusable
  std::vector<std::string> warnings;
  uint64_t updater_version = 0;       // packed, as the updater compares versions
  std::vector<PlannedFile> files;     // data files in list order, then the game executable and the updater
  std::vector<PlannedRemoval> removals;
  std::string list, manifest;         // dat/filelist.txt and dat/filelist.md5
  bool list_same = false, manifest_same = false;
  std::string signed_release;         // dat/release.signed; empty when not signing
  uint64_t release_number = 0;
  int64_t release_expires = 0;        // Unix seconds
  bool site_existed = false;
};

struct PublishReport {
  bool ok = false;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  uint64_t updater_version = 0;
  size_t files = 0;                   // data files plus the two executables
  uint64_t bytes = 0;
  size_t changed = 0;                 // of those, written because new or different
  // The site paths now holding the new release's bytes, and those of the new release
  // that are not there; both empty when nothing was tried.
  std::vector<std::string> published;
  std::vector<std::string> not_published;
  bool site_touched = false;          // some file of the site changed
  size_t put_back = 0;                // files renamed into place, then put back after a failure
  size_t removed = 0;                 // data files of the previous release taken out
};

// Counts of a plan, for its summary.
struct PlanCounts {
  size_t files = 0, added = 0, changed = 0, removed = 0;
  uint64_t bytes = 0, added_bytes = 0, changed_bytes = 0, removed_bytes = 0;
};

PublishPlan plan_publish(const PublishRequest& request);
PlanCounts plan_counts(const PublishPlan& plan);

// Called before each write into the site's folder, numbered from 0 of `total`.
using WriteStepHook = std::function<void(size_t step, size_t total)>;

// Carries out a plan without errors. Every new byte is first written beside the site
// and checked; only then are the files renamed into place, each data file and its
// checksum text one after the other, the manifest and the file list last, and the files
// the new list no longer names removed after it. A failure before the list is in place
// puts back what was already renamed.
PublishReport write_publish(const PublishPlan& plan, const WriteStepHook& before_step = {});

// plan_publish, then write_publish when the plan has no errors.
PublishReport publish_release(const PublishRequest& request);

}  // namespace publish
